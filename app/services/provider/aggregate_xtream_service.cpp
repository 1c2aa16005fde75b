/*
 * Presents several playlists as one service. The primary's items keep their ids, while those of
 * the others are moved into a number range of their own and their categories get an "ag<k>:"
 * prefix, so an id alone tells which playlist it came from. List calls run through merged, which
 * asks one playlist or all of them; calls about a single item run through route, which undoes the
 * numbering. This rests on provider ids staying below kRange, and an id beyond it is logged once
 * per playlist.
 */
#include "aggregate_xtream_service.h"

#include "base/app_log.h"
#include "base/log_tags.h"

#include <QRegularExpression>

#include <climits>
#include <exception>
#include <vector>

namespace {

// A category id of the merged form: k is absent when it is too large to name any playlist.
struct NsCat {
    std::optional<int> k;
    QString id;
};

// "ag2:15" gives playlist 2 and id "15", and "ag2:a:b" gives playlist 2 and id "a:b". A plain "15"
// gives none and so belongs to the primary. A number too large for an int still counts as the
// merged form, which keeps such an id from being sent to the primary.
std::optional<NsCat> parseNsCat(const QString& categoryId)
{
    // \d is ASCII-only here; the own id may hold ':' and any other character.
    static const auto* _nsCatRe =
        new QRegularExpression(QStringLiteral("\\Aag(\\d+):(.*)\\z"), QRegularExpression::DotMatchesEverythingOption);
    const auto m = _nsCatRe->match(categoryId);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int k = m.captured(1).toInt(&ok);
    return NsCat{ok ? std::optional<int>(k) : std::nullopt, m.captured(2)};
}

// One name for the differently named id fields, so the templates below can read any of the three
// types.
qint64 ownId(const LiveStream& s) { return s.streamId; }
qint64 ownId(const VodStream& s) { return s.streamId; }
qint64 ownId(const SeriesInfo& s) { return s.seriesId; }

// A failing other playlist costs the merged list its items, never the call.
template <class T, class Op>
QCoro::Task<QList<T>> askOther(int k, std::shared_ptr<XtreamService> service, Op op)
{
    QString error;
    try {
        // The service and the operation are held by value in this coroutine, so both last through
        // the wait.
        co_return co_await op(*service, std::nullopt);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    AppLog::d(log_tag::kAggregate, QStringLiteral("playlist %1 left out: %2").arg(k).arg(error));
    co_return QList<T>{};
}

// The member pointer says which field holds the id. The category gets the same prefix as in
// mapCategory, so an item still matches its category in the merged lists.
template <class T>
T intoNamespace(int k, const T& item, qint64 T::*id)
{
    T out = item;
    out.*id = AggregateXtreamService::nsId(k, item.*id);
    out.categoryId = AggregateXtreamService::nsCat(k, item.categoryId);
    return out;
}

} // namespace

// The base class is initialised first, so the primary is read for its configuration and time-out
// before it is moved from. It must not be null.
AggregateXtreamService::AggregateXtreamService(std::shared_ptr<XtreamService> primary, Others others)
    : XtreamService(primary->config(), primary->timeout())
    , primary_(std::move(primary))
    , others_(std::move(others))
{
}

QString AggregateXtreamService::nsCat(int k, const QString& id)
{
    return QStringLiteral("ag") + QString::number(k) + QLatin1Char(':') + id;
}

// Adding 1 to k leaves the numbers below kRange to the primary. If kRange were 1000, id 42 of
// playlist 2 would become 3 * 1000 + 42 = 3042.
qint64 AggregateXtreamService::nsId(int k, qint64 id)
{
    // Unsigned so that an absurd provider id wraps instead of overflowing.
    return qint64(quint64(k + 1) * quint64(kRange) + quint64(id));
}

LiveStream AggregateXtreamService::mapLive(int k, const LiveStream& s)
{
    return intoNamespace(k, s, &LiveStream::streamId);
}

VodStream AggregateXtreamService::_mapVod(int k, const VodStream& s)
{
    return intoNamespace(k, s, &VodStream::streamId);
}

SeriesInfo AggregateXtreamService::_mapSeries(int k, const SeriesInfo& s)
{
    return intoNamespace(k, s, &SeriesInfo::seriesId);
}

Category AggregateXtreamService::mapCategory(int k, const Category& c)
{
    Category out = c;
    out.id = nsCat(k, c.id);
    return out;
}

// The reverse of nsId: with a kRange of 1000, 3042 gives slot 3042 / 1000 - 1 = 2 and own id 42.
// The primary is marked by k = -1. An id that names no known playlist gives a route without a
// service, which callers must check.
AggregateXtreamService::Route AggregateXtreamService::route(qint64 id) const
{
    if (id < kRange)
        return {primary_, id, -1};
    const qint64 slot = id / kRange - 1;
    // Compared before the cast, since a slot cut down to an int could hit a playlist that the id
    // does not name.
    const auto it = slot <= INT_MAX ? others_.find(int(slot)) : others_.end();
    if (it == others_.end())
        return {};
    return {it->second, id % kRange, it->first};
}

void AggregateXtreamService::noteUnroutable(int k, qint64 id)
{
    // The range is tested first, so an id that fits doesn't use up the playlist's single log line.
    if (id < kRange || !unroutableLogged_.insert(k).second)
        return;
    const QString who = k < 0 ? QStringLiteral("active playlist") : QStringLiteral("playlist %1").arg(k);
    AppLog::d(log_tag::kAggregate, QStringLiteral("%1 sends id %2, beyond the merged range of %3: calls for it cannot "
                                                  "find their playlist")
                                       .arg(who)
                                       .arg(id)
                                       .arg(kRange));
}

template <class T>
void AggregateXtreamService::noteUnroutable(int k, const QList<T>& items)
{
    // Categories have no ownId overload; the branch is dropped at compile time for them, so the
    // template still builds.
    if constexpr (!std::is_same_v<T, Category>) {
        for (const auto& item : items)
            noteUnroutable(k, ownId(item));
    }
}

template <class T>
QCoro::Task<QList<T>> AggregateXtreamService::merged(ListOp<T> op, MapOp<T> map, std::optional<QString> categoryId)
{
    const auto self = weak_from_this().lock(); // keeps `this` across the waits when shared
    const auto ns = categoryId ? parseNsCat(*categoryId) : std::nullopt;
    if (ns) {
        // A merged id of an unknown playlist gives an empty list and is not passed on to the
        // primary.
        const auto it = ns->k ? others_.find(*ns->k) : others_.end();
        if (it == others_.end())
            co_return QList<T>{};
        const int k = it->first;
        const auto service = it->second;
        // Sent with the playlist's own category id, the prefix removed. A failure here reaches the
        // caller, unlike in askOther.
        const QList<T> items = co_await op(*service, ns->id);
        // Must see the ids before they are mapped; afterwards even an ordinary one would lie
        // beyond kRange.
        noteUnroutable(k, items);
        QList<T> out;
        out.reserve(items.size());
        for (const auto& item : items)
            out.append(map(k, item));
        co_return out;
    }
    // A category without the prefix is the primary's own, so its items go back unmapped.
    if (categoryId) {
        const auto service = primary_;
        QList<T> items = co_await op(*service, categoryId);
        noteUnroutable(-1, items);
        co_return items;
    }

    // Everyone is asked at once; the answers are joined in playlist order whatever order they come in.
    auto first = op(*primary_, std::nullopt);
    std::vector<std::pair<int, QCoro::Task<QList<T>>>> rest;
    rest.reserve(others_.size());
    for (const auto& [k, service] : others_)
        rest.emplace_back(k, askOther<T>(k, service, op));
    // The primary's items come first and keep their ids. If it fails, the whole call fails, while
    // another playlist's failure only leaves its items out.
    QList<T> out = co_await std::move(first);
    noteUnroutable(-1, out);
    for (auto& [k, task] : rest) {
        const QList<T> items = co_await std::move(task);
        noteUnroutable(k, items);
        out.reserve(out.size() + items.size());
        for (const auto& item : items)
            out.append(map(k, item));
    }
    co_return out;
}

// Category lists have no filter, so every playlist is asked each time.
QCoro::Task<QList<Category>> AggregateXtreamService::_mergeCats(ListOp<Category> op)
{
    return merged<Category>(std::move(op), &mapCategory, std::nullopt);
}

QCoro::Task<QList<Category>> AggregateXtreamService::getLiveCategories(bool refresh)
{
    // The ignored second argument is the category filter that merged hands to each operation.
    return _mergeCats([refresh](XtreamService& s, const auto&) { return s.getLiveCategories(refresh); });
}

QCoro::Task<QList<Category>> AggregateXtreamService::getVodCategories(bool refresh)
{
    return _mergeCats([refresh](XtreamService& s, const auto&) { return s.getVodCategories(refresh); });
}

QCoro::Task<QList<Category>> AggregateXtreamService::getSeriesCategories(bool refresh)
{
    return _mergeCats([refresh](XtreamService& s, const auto&) { return s.getSeriesCategories(refresh); });
}

// The lambda receives the category as the asked playlist knows it, or none when everything is
// wanted, because merged has already taken the prefix off.
QCoro::Task<QList<LiveStream>> AggregateXtreamService::getLiveStreams(std::optional<QString> categoryId, bool refresh)
{
    return merged<LiveStream>(
        [refresh](XtreamService& s, const std::optional<QString>& c) { return s.getLiveStreams(c, refresh); }, &mapLive,
        std::move(categoryId));
}

QCoro::Task<QList<VodStream>> AggregateXtreamService::getVodStreams(std::optional<QString> categoryId, bool refresh)
{
    return merged<VodStream>(
        [refresh](XtreamService& s, const std::optional<QString>& c) { return s.getVodStreams(c, refresh); }, &_mapVod,
        std::move(categoryId));
}

QCoro::Task<QList<SeriesInfo>> AggregateXtreamService::getSeries(std::optional<QString> categoryId, bool refresh)
{
    return merged<SeriesInfo>(
        [refresh](XtreamService& s, const std::optional<QString>& c) { return s.getSeries(c, refresh); }, &_mapSeries,
        std::move(categoryId));
}

QCoro::Task<SeasonEpisodes> AggregateXtreamService::getSeriesEpisodes(qint64 seriesId)
{
    // The loop below uses this object's record of logged playlists after the wait, so the object
    // has to outlast it.
    const auto self = weak_from_this().lock();
    const Route r = route(seriesId);
    if (!r.service)
        co_return SeasonEpisodes{};
    SeasonEpisodes seasons = co_await r.service->getSeriesEpisodes(r.id);
    for (auto& [label, episodes] : seasons) {
        for (auto& episode : episodes) {
            bool numeric = false;
            const qint64 own = episode.id.toLongLong(&numeric);
            if (numeric)
                noteUnroutable(r.k, own);
            // The primary's episodes keep their text as it came. With a kRange of 1000, episode
            // "57" of playlist 1 becomes "2057", which getSeriesUrl later turns back into "57".
            if (r.k >= 0)
                episode.id = QString::number(nsId(r.k, numeric ? own : 0));
        }
    }
    co_return seasons;
}

QCoro::Task<QList<EpgProgram>> AggregateXtreamService::getShortEpg(qint64 streamId, int limit)
{
    const Route r = route(streamId);
    if (!r.service)
        co_return QList<EpgProgram>{};
    // Nothing of this object is read after the wait, so it needs no self reference here.
    co_return co_await r.service->getShortEpg(r.id, limit);
}

// Describes the primary's account alone; the other playlists are not asked.
QCoro::Task<UserInfo> AggregateXtreamService::getAccountInfo()
{
    const auto service = primary_;
    co_return co_await service->getAccountInfo();
}

// An id that leads to no playlist gives an empty string.
QString AggregateXtreamService::getLiveUrl(qint64 streamId) const
{
    const Route r = route(streamId);
    return r.service ? r.service->getLiveUrl(r.id) : QString();
}

QString AggregateXtreamService::getVodUrl(qint64 streamId, const QString& extension) const
{
    const Route r = route(streamId);
    return r.service ? r.service->getVodUrl(r.id, extension) : QString();
}

QString AggregateXtreamService::getSeriesUrl(const QString& episodeId, const QString& extension) const
{
    // Episode ids are text; only a number in another playlist's range leaves the primary.
    bool numeric = false;
    const qint64 id = episodeId.toLongLong(&numeric);
    // The primary gets the original text and not the parsed number, so an id such as "007" keeps
    // its zeros.
    if (!numeric || id < kRange)
        return primary_->getSeriesUrl(episodeId, extension);
    const Route r = route(id);
    return r.service ? r.service->getSeriesUrl(QString::number(r.id), extension) : QString();
}

// The record of playlists already logged is left alone, so clearing the cache does not repeat
// those messages.
void AggregateXtreamService::clearCache()
{
    primary_->clearCache();
    for (const auto& [k, service] : others_)
        service->clearCache();
}
