// The search itself: the database with its shortened retries, the ranking, the actor extension
// and, before the first sync, the scan of the provider's lists.
#include "search_screen.h"

#include "base/detached.h"
#include "models/title_grouper.h"
#include "services/db/db_service.h"
#include "services/db/search_fold.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/user/lock_filter.h"

#include <QSet>

namespace {

// These caps are compared with the running total over all kinds, not with the hits of one kind. In
// a search of everything, 21 live hits stop the live scan, and movies then go on until the total
// passes 30.
constexpr int kLiveCap = 20;
constexpr int kMoviesCap = 30;
constexpr int kSeriesCap = 40;

bool includes(SearchType selected, SearchType kind) { return selected == SearchType::all || selected == kind; }

QString trimmedEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// A column missing from the row gives an empty string, which the callers treat like an empty
// value.
QString text(const QVariantMap& row, const char* column) { return row.value(QLatin1String(column)).toString(); }

// The first categories of a kind the scan reads: no pseudo category, none the lock hides.
QList<Category> scanned(const QList<Category>& categories, const QStringList& hidden)
{
    QList<Category> out;
    for (const Category& c : categories) {
        // Only accepted categories count towards the limit, so hidden and pseudo ones do not use
        // up the places of readable ones.
        if (out.size() == SearchScreenState::kScanCategories)
            break;
        if (c.id != QLatin1String("__all__") && !hidden.contains(c.id))
            out.append(c);
    }
    return out;
}

// Scans one kind category by category until the whole list holds more than `cap` hits. `fetch`
// gives a category's items, `nameOf` the name as received and `toHit` the hit.
template <class T, class Fetch, class NameOf, class ToHit>
QCoro::Task<void> scanKind(QList<Category> categories, QStringList hidden, QString q, int cap,
                           QList<SearchResult>& hits, Fetch fetch, NameOf nameOf, ToHit toHit)
{
    for (const Category& c : scanned(categories, hidden)) {
        const QList<T> items = co_await fetch(c.id);
        for (const T& item : lock_filter::visible(items, hidden)) {
            // A plain substring test in which both sides are folded: q must arrive folded already,
            // since only the item's name is folded here.
            if (search_fold::fold(nameOf(item)).contains(q))
                hits.append(toHit(item));
        }
        // Tested between categories only, so a category that has been fetched is always used whole
        // and the total can end well above the cap.
        if (hits.size() > cap)
            break;
    }
}

} // namespace

SearchResult SearchScreenState::hitFromRow(const QVariantMap& row, SearchType kind)
{
    SearchResult hit;
    hit.type = kind;
    hit.title = RuntimeConfig::cleanName(text(row, "name"));
    switch (kind) {
    case SearchType::live:
        hit.subtitle = QStringLiteral("Live");
        hit.icon = text(row, "icon");
        hit.streamId = row.value(QStringLiteral("stream_id")).toLongLong();
        break;
    case SearchType::series: {
        hit.rawName = text(row, "name");
        const QString genre = text(row, "genre");
        hit.subtitle = genre.isEmpty() ? QStringLiteral("Series") : genre;
        hit.icon = text(row, "cover");
        hit.seriesId = row.value(QStringLiteral("series_id")).toLongLong();
        break;
    }
    case SearchType::movies:
    // A row has to be of one definite kind, so all is handled as movies and the type is
    // overwritten. No hit leaves here with the type all.
    case SearchType::all: {
        hit.type = SearchType::movies;
        hit.rawName = text(row, "name");
        hit.subtitle = QStringLiteral("Movie");
        hit.icon = text(row, "icon");
        hit.streamId = row.value(QStringLiteral("stream_id")).toLongLong();
        const QString ext = text(row, "container_ext");
        // Rows without a container extension fall back to mp4, so a movie hit always carries one.
        hit.containerExtension = ext.isEmpty() ? QStringLiteral("mp4") : ext;
        break;
    }
    }
    return hit;
}

QCoro::Task<void> SearchScreenState::checkDb()
{
    QPointer<SearchScreenState> self(this);
    bool has = false;
    try {
        has = co_await DbService::hasData();
    } catch (const std::exception&) {
        has = false; // an unreadable database: the provider answers instead
    }
    if (!self)
        co_return;
    hasDb_ = has;
    // Has to be set before the parked search is started, because search() parks its text again for
    // as long as this is false.
    dbChecked_ = true;
    Q_EMIT changed();
    if (waitingForDb_ && started_) {
        // Copied out before the reset destroys the stored text. Only the latest parked text
        // exists, so typing several queries during the check leads to one search.
        const QString waiting = *waitingForDb_;
        waitingForDb_.reset();
        async::detached(search(waiting));
    }
}

QCoro::Task<void> SearchScreenState::preloadRatings()
{
    QPointer<SearchScreenState> self(this);
    try {
        co_await ContentWarningService::preloadDiskCache();
    } catch (const std::exception&) {
    }
    // Runs after a failed preload too, with whatever ratings are at hand. Without hidden
    // categories there is nothing to filter again, so no signal is sent.
    if (self && !hiddenCategories_.isEmpty()) {
        _applyContentFilters();
        Q_EMIT changed();
    }
}

QCoro::Task<void> SearchScreenState::search(QString text)
{
    QPointer<SearchScreenState> self(this);
    // Taken before any early return, so that even clearing the field makes a search still in
    // flight outdated and its late hits are dropped.
    const quint64 generation = bump();
    // Copied so that a change of the selected type during an await cannot mix two types in one
    // search.
    const SearchType type = type_;
    // Counted without surrounding spaces, so " a " is too short. The parked text is dropped as
    // well, or checkDb() would later bring back a query the user has since deleted.
    if (text.trimmed().size() < 2) {
        waitingForDb_.reset();
        loading_ = false;
        relaxedQuery_.clear();
        setResults({}, text);
        Q_EMIT changed();
        co_return;
    }
    // Stays true when the text is parked just below: the page keeps showing a search in progress
    // until checkDb() starts it again.
    loading_ = true;
    Q_EMIT changed();
    if (!dbChecked_) {
        // A provider scan now would be wasted work once the check finds a filled database.
        waitingForDb_ = text;
        co_return;
    }
    Outcome outcome;
    if (hasDb_) {
        outcome = co_await _searchDb(text, type, generation);
    } else {
        outcome.hits = co_await _searchApi(text, type);
    }
    // An older search that ends late leaves the newer one's hits alone.
    if (!self || !current(generation))
        co_return;
    relaxedQuery_ = outcome.relaxedQuery;
    setResults(std::move(outcome.hits), text);
    loading_ = false;
    Q_EMIT changed();
}

QCoro::Task<SearchScreenState::Outcome> SearchScreenState::_searchDb(QString text, SearchType type, quint64 generation)
{
    QPointer<SearchScreenState> self(this);
    const QString whole = text.trimmed();
    // The whole query and up to two shortenings of it, asked at once: the first that finds a hit wins.
    QStringList forms{whole};
    // Each step drops one character and any space this exposes, and stops at three forms or once
    // the last form is under four characters. "matrix" gives "matrix", "matri", "matr"; "star w"
    // gives "star w", "star", "sta"; "cat" is asked only as it stands.
    for (QString q = whole; forms.size() < 3 && q.size() >= 4;) {
        q = trimmedEnd(q.chopped(1));
        forms << q;
    }
    auto [form, hits] = co_await _runDbSearch(forms, type);
    // form is an index into forms, with -1 for no hit. Ranking uses the form that matched, since
    // the hits may not contain the full query.
    const QString q = form >= 0 ? forms[form] : whole;
    Outcome outcome;
    // Filled only when a shortened form won, which is how the caller learns that the hits are not
    // for the text as typed.
    outcome.relaxedQuery = q != whole ? q : QString();
    outcome.hits = search_rank::rank(hits, q);
    // The actor lookup is an extra await, so it is made only for a thin result, when movies are
    // wanted and this search is still the current one. self must be tested before current(), which
    // belongs to the object.
    if (outcome.hits.size() < kActorThreshold && includes(type, SearchType::movies) && self && current(generation)) {
        // Looks up the full query even if a shortened form matched titles, since a clipped name
        // would be a different person. The extra hits go after the ranked ones, without those
        // whose stream id is already listed.
        const QList<SearchResult> extra = co_await _searchByActor(whole);
        QSet<qint64> ids;
        for (const SearchResult& hit : outcome.hits)
            ids.insert(hit.streamId);
        for (const SearchResult& hit : extra) {
            if (!ids.contains(hit.streamId))
                outcome.hits.append(hit);
        }
    }
    co_return outcome;
}

QCoro::Task<std::pair<int, QList<SearchResult>>> SearchScreenState::_runDbSearch(QStringList forms, SearchType type)
{
    QList<SearchType> kinds;
    QStringList tables;
    // kinds and tables grow in step, because the answer's rows are grouped by table position. For
    // a search of series alone, both have one entry and rows[0] holds series; appending to one
    // list without the other would label hits with the wrong kind.
    for (auto [kind, table] : {std::pair{SearchType::live, "live"}, std::pair{SearchType::movies, "movies"},
                               std::pair{SearchType::series, "series"}}) {
        if (includes(type, kind)) {
            kinds << kind;
            tables << QLatin1String(table);
        }
    }
    std::pair<int, QList<SearchResult>> out{-1, {}};
    try {
        const DbService::FirstFound found = co_await DbService::tokenSearchFirst(forms, tables);
        out.first = found.text;
        for (qsizetype j = 0; j < found.rows.size() && j < kinds.size(); ++j)
            for (const QVariantMap& row : found.rows[j])
                out.second.append(hitFromRow(row, kinds[j]));
    } catch (const std::exception&) {
        // Sets the index back together with the hits, so that a failure halfway cannot leave a
        // matched form with a partial list.
        out = {-1, {}}; // no hits
    }
    co_return out;
}

const QString& SearchScreenState::actorKey(const QString& name)
{
    // Remembers the normalised key per raw name, which spares later actor searches from cleaning
    // and normalising the whole movie list again. The result refers into the cache, so use it
    // before the next call, which may insert.
    auto it = actorKeys_.find(name);
    if (it == actorKeys_.end())
        it = actorKeys_.insert(name, title_grouper::normKey(RuntimeConfig::cleanName(name)));
    return it.value();
}

QCoro::Task<QList<SearchResult>> SearchScreenState::_searchByActor(QString text)
{
    QPointer<SearchScreenState> self(this);
    QList<SearchResult> hits;
    try {
        const QStringList titles = co_await ImdbService::personTitles(text);
        QSet<QString> keys;
        for (const QString& title : titles) {
            const QString key = title_grouper::normKey(title);
            // Keys under three characters are left out here and on the movie side below. A title
            // that normalises to almost nothing would otherwise equal other such titles and bring
            // in unrelated movies.
            if (key.size() >= 3)
                keys.insert(key);
        }
        // With no usable titles the full movie list is not loaded at all. self is needed further
        // down for the key cache.
        if (keys.isEmpty() || !self)
            co_return hits;
        // The lock's categories are already left out of this list, in its query.
        const QList<VodStream> movies = co_await DbService::getAllMovies();
        if (!self)
            co_return QList<SearchResult>{};
        for (const VodStream& m : movies) {
            const QString& key = actorKey(m.name);
            if (key.size() < 3 || !keys.contains(key))
                continue;
            SearchResult hit;
            hit.title = RuntimeConfig::cleanName(m.name);
            hit.subtitle = QStringLiteral("Movie · with ") + text;
            hit.icon = m.streamIcon;
            hit.type = SearchType::movies;
            hit.streamId = m.streamId;
            hit.containerExtension = m.containerExtension.isEmpty() ? QStringLiteral("mp4") : m.containerExtension;
            hits.append(hit);
            // Stops in the order of the movie list, so these are the first matches found and not
            // the best ones.
            if (hits.size() >= kActorHits)
                break;
        }
    } catch (const std::exception&) {
        co_return QList<SearchResult>{};
    }
    co_return hits;
}

QCoro::Task<QList<SearchResult>> SearchScreenState::_searchApi(QString text, SearchType type)
{
    // The local copy keeps the service alive through the awaits, even if the page goes away or
    // gets another service. No member is touched after this line, which is why no guard is needed
    // here.
    std::shared_ptr<XtreamService> service = service_;
    QList<SearchResult> hits;
    if (!service)
        co_return hits;
    const QString q = search_fold::fold(text);
    // The scan is outside the PIN gate: the lock's categories are neither read nor listed.
    const QStringList hidden = lock_filter::hiddenNow();
    // One try spans all three kinds in sequence, so a failure while reading movies keeps the live
    // hits but also skips series.
    try {
        if (includes(type, SearchType::live)) {
            const QList<Category> categories = co_await service->getLiveCategories();
            co_await scanKind<LiveStream>(
                categories, hidden, q, kLiveCap, hits, [service](QString id) { return service->getLiveStreams(id); },
                [](const LiveStream& c) { return c.rawName.isEmpty() ? c.name : c.rawName; },
                [](const LiveStream& c) {
                    SearchResult hit;
                    hit.title = RuntimeConfig::cleanName(c.rawName.isEmpty() ? c.name : c.rawName);
                    hit.subtitle = QStringLiteral("Live");
                    hit.icon = c.streamIcon;
                    hit.type = SearchType::live;
                    hit.streamId = c.streamId;
                    return hit;
                });
        }
        if (includes(type, SearchType::movies)) {
            const QList<Category> categories = co_await service->getVodCategories();
            co_await scanKind<VodStream>(
                categories, hidden, q, kMoviesCap, hits, [service](QString id) { return service->getVodStreams(id); },
                [](const VodStream& m) { return m.name; },
                [](const VodStream& m) {
                    SearchResult hit;
                    hit.title = RuntimeConfig::cleanName(m.name);
                    hit.subtitle = QStringLiteral("Movie");
                    hit.icon = m.streamIcon;
                    hit.type = SearchType::movies;
                    hit.streamId = m.streamId;
                    hit.containerExtension = m.containerExtension;
                    return hit;
                });
        }
        if (includes(type, SearchType::series)) {
            const QList<Category> categories = co_await service->getSeriesCategories();
            co_await scanKind<SeriesInfo>(
                categories, hidden, q, kSeriesCap, hits, [service](QString id) { return service->getSeries(id); },
                [](const SeriesInfo& s) { return s.name; },
                [](const SeriesInfo& s) {
                    SearchResult hit;
                    hit.title = RuntimeConfig::cleanName(s.name);
                    hit.subtitle = s.genre.isEmpty() ? QStringLiteral("Series") : s.genre;
                    hit.icon = s.cover;
                    hit.type = SearchType::series;
                    hit.seriesId = s.seriesId;
                    return hit;
                });
        }
    } catch (const std::exception&) {
        // the hits so far stand
    }
    co_return hits;
}
