#include "content_rating.h"

QString ContentRating::ageRating() const
{
    // The topic bands come with the enrichment client; until then a rating is banded only by
    // how many topics were answered.
    if (!hasData())
        return QStringLiteral("Not rated");
    return answeredTopics >= 20 ? QStringLiteral("All Ages") : QStringLiteral("Not rated");
}
