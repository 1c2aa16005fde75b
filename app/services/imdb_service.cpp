/*
 * Turns the numbers and names of a title into display text, while the search answers none whatever
 * it is asked.
 */
#include "imdb_service.h"

QString ImdbInfo::ratingStr() const
{
    return rating > 0 ? QString::number(rating, 'f', 1) : QString();
}

QString ImdbInfo::votesStr() const
{
    // Counts below 1000 are shown in full; from there one decimal is kept, so 12345 becomes
    // "12.3K".
    if (voteCount < 1000)
        return QString::number(voteCount);
    if (voteCount < 1000000)
        return QString::number(double(voteCount) / 1000.0, 'f', 1) + QLatin1Char('K');
    return QString::number(double(voteCount) / 1000000.0, 'f', 1) + QLatin1Char('M');
}

QString ImdbInfo::yearStr() const
{
    QString out = QString::number(year);
    if (endYear > 0)
        out += QLatin1Char('-') + QString::number(endYear);
    return out;
}

QString ImdbInfo::castSummary() const
{
    QStringList parts;
    // Taking the first eight of a shorter list simply yields the whole list.
    for (const ImdbCastMember& m : cast.mid(0, 8))
        parts << (m.character.isEmpty() ? m.name : m.name + QStringLiteral(" (") + m.character + QLatin1Char(')'));
    return parts.join(QStringLiteral(", "));
}

QCoro::Task<std::optional<ImdbInfo>> ImdbService::search(QString, ImdbQuery)
{
    co_return std::nullopt;
}
