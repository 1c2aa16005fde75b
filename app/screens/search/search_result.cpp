/*
 * Turns database or provider hits into what the search screen shows. A hit's raw name is parsed
 * into a short version label, rank scores titles against the folded query and sorts them, and
 * visible drops hits whose stored rating has a topic one of the hidden chips covers. Ranking
 * depends on the titles and the query alone, while filtering also reads the ratings held in memory
 * at that moment, so the same hits can filter differently later.
 */
#include "search_result.h"

#include "models/content_rating.h"
#include "models/stream_version_tags.h"
#include "services/db/search_fold.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

QString SearchResult::versionLabel() const
{
    if (rawName.isEmpty())
        return QString();
    const StreamVersionTags tags = xtream::parseVersionTags(rawName);
    QStringList items;
    if (tags.language)
        items << (*tags.language == QLatin1String("TB") ? QStringLiteral("TR dub") : *tags.language);
    if (tags.multi)
        items << QStringLiteral("MULTI");
    // A parsed language takes the place of "SUB": a name with both shows the language alone.
    if (tags.hasSubs && !tags.language)
        items << QStringLiteral("SUB");
    if (const auto quality = xtream::parseQualityTag(rawName))
        items << *quality;
    return items.join(QStringLiteral(" · "));
}

namespace search_rank {

namespace {
QRegularExpression wordStartOf(const QString& q)
{
    // The query is escaped so that a typed "+" or "(" is matched as itself. The class lists
    // lower-case letters only, which is why both sides must be folded first. For "man", "iron man"
    // matches after the space and "batman" does not.
    return QRegularExpression(QStringLiteral("(^|[^a-z0-9])") + QRegularExpression::escape(q));
}

int scoreWith(const QString& title, const QString& q, const QRegularExpression& wordStart)
{
    const QString t = search_fold::fold(title); // as the database matched it: no case, no accents
    // The tests run from strictest to loosest and the first that holds decides. For "man": "Man"
    // gives 100, "Man of Steel" 80, "Iron Man" 60 and "Batman" 10. A title without the query at
    // all also gets 10; nothing is rejected here.
    if (t == q)
        return 100;
    if (t.startsWith(q))
        return 80;
    if (wordStart.match(t).hasMatch())
        return 60;
    return 10;
}
} // namespace

int score(const QString& title, const QString& q)
{
    // scoreWith folds the title but expects a query that is folded already.
    const QString query = search_fold::fold(q);
    return scoreWith(title, query, wordStartOf(query));
}

QList<SearchResult> rank(const QList<SearchResult>& hits, const QString& q)
{
    const QString query = search_fold::fold(q);
    const QRegularExpression wordStart = wordStartOf(query); // once, not per hit
    QList<std::pair<int, SearchResult>> scored;
    scored.reserve(hits.size());
    bool strong = false;
    for (const SearchResult& hit : hits) {
        const int s = scoreWith(hit.title, query, wordStart);
        strong = strong || s >= 60;
        scored.append({s, hit});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SearchResult> out;
    out.reserve(scored.size());
    for (const auto& [s, hit] : scored) {
        // With a strong hit in the list, scores 10, 80, 60 come out as 80, 60. With 10 and 10
        // alone both stay, so weak matches still show when there is nothing better.
        if (!strong || s >= 60)
            out.append(hit);
    }
    return out;
}

} // namespace search_rank

namespace search_filter {

const QStringList& chipNames()
{
    static const QStringList names{QStringLiteral("LGBTQ+"),         QStringLiteral("Violence"),
                                   QStringLiteral("Sexual Content"), QStringLiteral("Nudity"),
                                   QStringLiteral("Substance Use"),  QStringLiteral("Abuse")};
    return names;
}

// The literals must equal those in chipNames; a chip renamed in one place only would fall through
// to false and hide nothing.
bool hides(const ContentRating& rating, const QString& name)
{
    if (name == QLatin1String("LGBTQ+"))
        return rating.hasLgbtq();
    if (name == QLatin1String("Violence"))
        return rating.hasViolence();
    if (name == QLatin1String("Sexual Content"))
        return rating.hasSexualContent();
    if (name == QLatin1String("Nudity"))
        return rating.hasNudity();
    if (name == QLatin1String("Substance Use"))
        return rating.hasDrugs() || rating.hasAlcohol();
    if (name == QLatin1String("Abuse"))
        return rating.hasAbuse();
    return false;
}

namespace {

// Warnings are kept under the IMDb id the title's metadata gave, else under the title.
std::optional<ContentRating> storedRating(const QString& title)
{
    // An id without a cached rating does not end the lookup; the title is tried next.
    if (const std::optional<QString> id = ImdbService::knownImdbId(title))
        if (std::optional<ContentRating> rating = ContentWarningService::getCached(*id))
            return rating;
    return ContentWarningService::getCached(title);
}

} // namespace

QList<SearchResult> visible(const QList<SearchResult>& hits, const QSet<QString>& hiddenChips)
{
    if (hiddenChips.isEmpty())
        return hits;
    QList<SearchResult> out;
    for (const SearchResult& hit : hits) {
        const std::optional<ContentRating> rating = storedRating(hit.title);
        // A hit without a rating stays visible, and testing that first keeps the lambda from
        // dereferencing an empty optional.
        const bool hidden = rating && std::any_of(hiddenChips.begin(), hiddenChips.end(),
                                                  [&](const QString& chip) { return hides(*rating, chip); });
        if (!hidden)
            out.append(hit);
    }
    return out;
}

} // namespace search_filter
