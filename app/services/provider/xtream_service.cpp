/*
 * Answers catalogue, episode, guide and account requests for one configuration, either from a
 * playlist or from the provider's API. Categories and stream lists are looked for in memory, then
 * on disk, then at the provider, and a refresh goes straight to the provider. Large lists are
 * read, filtered and freed on workers, while small answers are parsed in the coroutine. Memory and
 * disk hold lists before the language filter, which is applied for each call. Unreadable answers
 * end as a ProviderError of kind Parse, except in the short guide, which comes back empty.
 */
#include "xtream_service.h"

#include "base/detached.h"
#include "base/http_client.h"
#include "base/release_off_loop.h"
#include "cache_service.h"
#include "models/record_list.h"
#include "provider_error.h"
#include "readers/json_depth.h"
#include "services/db/catalogue_filter.h"
#include "xtream_list_parser.h"
#include "xtream_request_ladder.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace {

using Json = nlohmann::ordered_json;

// What reaches here was answered, but cannot be read.
[[noreturn]] void fail(const QString& message) { throw ProviderError(ProviderError::Kind::Parse, message); }

// The episodes of one season's array: objects read strictly, anything else dropped (and counted).
QList<Episode> readEpisodes(const Json& list, qsizetype* dropped)
{
    // An item that is not an object is only counted, but an object that Episode refuses throws,
    // and the episodes read so far are lost with it. `dropped` may be null when the caller does
    // not need the count.
    QList<Episode> out;
    for (const Json& item : list) {
        if (!item.is_object()) {
            if (dropped)
                ++*dropped;
            continue;
        }
        auto e = Episode::fromJson(item);
        if (!e)
            fail(e.error());
        out.append(std::move(e).value());
    }
    return out;
}

} // namespace

XtreamService::XtreamService(XtreamConfig config, std::chrono::milliseconds timeout)
    : config_(std::move(config))
    , timeout_(timeout)
{
}

// Freeing lists of this size takes time, so the large containers are handed over instead of being
// destroyed with the other members.
XtreamService::~XtreamService()
{
    async::releaseOffLoop(std::move(liveCache_));
    async::releaseOffLoop(std::move(vodCache_));
    async::releaseOffLoop(std::move(seriesCache_));
    async::releaseOffLoop(std::move(m3uChannels_));
    async::releaseOffLoop(std::move(m3uShows_));
}

QCoro::Task<QByteArray> XtreamService::fetchUtf8(QString url, qint64 maxBytes)
{
    // Hands on the ladder's task without being a coroutine itself; `timeout_` is read now, when
    // the call is made.
    return XtreamRequestLadder::getUtf8(std::move(url), timeout_, maxBytes);
}

// For answers that are a single object, under the 32 MiB limit. Nothing is cached, so each call
// asks the provider.
QCoro::Task<Json> XtreamService::_getJson(QString url)
{
    const QByteArray utf8 = co_await fetchUtf8(std::move(url), XtreamRequestLadder::kMaxAnswerBytes);
    co_return objectFrom(utf8);
}

Json XtreamService::objectFrom(const QByteArray& utf8)
{
    // Depth is measured on the raw text, so one nested too deeply is refused before any tree is
    // built from it.
    if (json_depth::exceeds(std::string_view(utf8.constData(), size_t(utf8.size()))))
        fail(QStringLiteral("Provider sent invalid JSON: nested deeper than %1 levels").arg(json_depth::kMax));
    Json json;
    // Decoder exceptions are turned into ProviderError here, so callers meet the same error type
    // as for the other unreadable answers.
    try {
        json = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const nlohmann::json::exception& e) {
        fail(XtreamListParser::invalidJsonText(QString::fromUtf8(e.what())));
    }
    if (!json.is_object())
        fail(QStringLiteral("Provider sent %1 where an object was expected").arg(QString::fromUtf8(json.type_name())));
    return json;
}

// Without `listRequired`, JSON that is not a list comes back as an empty array; text that is not
// JSON still throws.
QCoro::Task<Json> XtreamService::_getList(QString url) { return fetchList(std::move(url), false); }

// The worker reports trouble through the fields of Parsed, and they are turned into exceptions
// here, after the await.
QCoro::Task<Json> XtreamService::fetchList(QString url, bool listRequired)
{
    QByteArray body = co_await fetchUtf8(std::move(url), XtreamRequestLadder::kMaxListBytes);
    // Lists reach tens of megabytes: parsing stays off the event loop.
    auto parsing = QtConcurrent::run([utf8 = std::move(body)] { return XtreamListParser::parseList(utf8); });
    XtreamListParser::Parsed parsed = co_await parsing;
    if (!parsed.error.isEmpty())
        fail(XtreamListParser::invalidJsonText(parsed.error));
    if (listRequired && !parsed.notList.isEmpty())
        fail(XtreamListParser::notListText(parsed.notList));
    // The explicit move is needed: `list` is a member of a local, which the language would
    // otherwise copy.
    co_return std::move(parsed.list);
}

// Keeps accounts apart in the shared store: server S and username U give S_U, and the live
// categories end up under S_U_live_cats.
QString XtreamService::_cachePrefix() const { return config_.server + QLatin1Char('_') + config_.username; }

// A stored value that is not an array counts as a miss. `refresh` also serves as `listRequired`: a
// refresh that gets an object fails, while an ordinary load takes it as an empty list.
QCoro::Task<Json> XtreamService::_getListCached(QString url, QString cacheKey, bool refresh)
{
    const QString key = _cachePrefix() + QLatin1Char('_') + cacheKey;
    if (!refresh) {
        std::optional<Json> stored = co_await CacheService::get(key);
        if (stored && stored->is_array())
            co_return std::move(*stored);
    }
    Json list = co_await fetchList(std::move(url), refresh);
    // An empty list is not stored, so it cannot hide a later full one. The write is detached, and
    // the caller does not wait for the disk.
    if (!list.empty())
        async::detached(CacheService::set(key, list));
    co_return list;
}

// `memory` is one of the service's own fields and is written after the awaits, so the service must
// outlive the task.
QCoro::Task<QList<Category>> XtreamService::categories(std::optional<QList<Category>>& memory, const char* action,
                                                       const char* cacheKey, bool refresh)
{
    if (memory && !refresh)
        co_return QList<Category>(*memory); // a copy: QCoro moves from an lvalue co_return operand
    const QString url = config_.apiUrl() + QStringLiteral("&action=") + QLatin1String(action);
    const QString key = QLatin1String(cacheKey);
    const Json raw = co_await _getListCached(url, key, refresh);
    // If the reader reports an error, the call fails before `memory` is assigned, and the list
    // held there stays.
    auto read = record_list::readStrict<Category>(raw, &Category::fromJson);
    if (!read)
        fail(read.error());
    memory = read.value();
    co_return std::move(read).value();
}

namespace {

// What a worker made of one list: every record read, and those the language filter keeps.
template <class T>
struct ReadList {
    // Both lists are needed: the full one goes to memory, the filtered one to the caller.
    XtreamListParser::Records<T> read;
    QList<T> kept;
};

// Reading and filtering share one worker run, so the event loop gets only finished lists. The
// bytes are moved all the way into readList, and a caller that still needs them passes a copy.
template <class T>
QCoro::Task<ReadList<T>> readOffLoop(QByteArray utf8, catalog_text::Keep keep)
{
    co_return co_await QtConcurrent::run([utf8 = std::move(utf8), keep = std::move(keep)]() mutable {
        ReadList<T> out;
        out.read = XtreamListParser::readList<T>(std::move(utf8));
        out.kept = catalogue_filter::keptBy(out.read.records, keep);
        return out;
    });
}

} // namespace

// `memory` maps a category to its unfiltered list, so a changed language filter takes effect on
// the next call without a new download. A failed fetch or unreadable answer throws before `memory`
// is touched, and the former list stays.
template <class T>
QCoro::Task<QList<T>> XtreamService::streams(QHash<QString, QList<T>>& memory, const char* action, const char* keyStem,
                                             std::optional<QString> categoryId, bool refresh)
{
    // With the stem "live_", category 12 is stored under "12" in memory and S_U_live_12 on disk;
    // without a category the key is "all".
    const QString key = categoryId ? *categoryId : QStringLiteral("all");
    // The filter walks lists of 100,000 records: it runs on a worker, also over the memory copy.
    catalog_text::Keep keep = catalog_text::currentKeep();
    // The filter is read once, before the first await, so one call works with one filter even if
    // the setting changes meanwhile.
    auto it = memory.constFind(key);
    if (it != memory.constEnd() && !refresh) {
        // The lambda holds its own reference to the list, so another call may replace the map
        // entry while the worker is still filtering.
        co_return co_await QtConcurrent::run(
            [all = *it, keep = std::move(keep)] { return catalogue_filter::keptBy(all, keep); });
    }
    QString url = config_.apiUrl() + QStringLiteral("&action=") + QLatin1String(action);
    if (categoryId)
        url += QStringLiteral("&category_id=") + HttpClient::encodeQueryValue(*categoryId);
    const QString diskKey = _cachePrefix() + QLatin1Char('_') + QLatin1String(keyStem) + key;

    // The disk copy unless refreshing: the provider's bytes, read like a fresh answer. One that
    // is not a list is a miss.
    std::optional<ReadList<T>> got;
    if (!refresh) {
        std::optional<QByteArray> stored = co_await CacheService::getBytes(diskKey);
        if (stored) {
            // `keep` is copied, not moved: if the disk copy turns out unreadable, the provider's
            // answer is filtered with it too.
            ReadList<T> fromDisk = co_await readOffLoop<T>(std::move(*stored), keep);
            if (fromDisk.read.error.isEmpty() && fromDisk.read.notList.isEmpty())
                got = std::move(fromDisk);
        }
    }
    if (!got) {
        QByteArray body = co_await fetchUtf8(url, XtreamRequestLadder::kMaxListBytes);
        XtreamListParser::pad(body); // before it is shared with the disk write
        // `body` is passed as a shared copy because the disk write below still needs the same
        // bytes.
        ReadList<T> fresh = co_await readOffLoop<T>(body, keep);
        if (!fresh.read.error.isEmpty())
            fail(XtreamListParser::invalidJsonText(fresh.read.error));
        // Only a refresh insists on a list. In an ordinary load an object gives no records and a
        // total of 0, so it is not written to disk.
        if (refresh && !fresh.read.notList.isEmpty())
            fail(XtreamListParser::notListText(fresh.read.notList));
        // Kept as the provider sent it; an empty list is asked for again next time.
        if (fresh.read.total > 0)
            async::detached(CacheService::setBytes(diskKey, std::move(body)));
        got = std::move(fresh);
    }
    // A list replaced by a refresh is freed off the event loop.
    if (auto old = memory.find(key); old != memory.end())
        async::releaseOffLoop(std::exchange(*old, QList<T>()));
    // The entry was looked up anew just above, since `it` from before the awaits may no longer be
    // valid: other calls can change the map in between.
    memory.insert(key, got->read.records);
    QList<T> kept = std::move(got->kept);
    co_return kept;
}

// This and the five methods after it only choose the source and pass the task on. The provider
// branch supplies the memory field, the API action and the cache name, which have to match the
// record type.
QCoro::Task<QList<Category>> XtreamService::getLiveCategories(bool refresh)
{
    if (config_.isM3u())
        return m3uLiveCategories(refresh);
    return categories(liveCats_, "get_live_categories", "live_cats", refresh);
}

QCoro::Task<QList<Category>> XtreamService::getVodCategories(bool refresh)
{
    if (config_.isM3u())
        return m3uVodCategories(refresh);
    return categories(vodCats_, "get_vod_categories", "vod_cats", refresh);
}

QCoro::Task<QList<Category>> XtreamService::getSeriesCategories(bool refresh)
{
    if (config_.isM3u())
        return m3uSeriesCategories(refresh);
    return categories(seriesCats_, "get_series_categories", "series_cats", refresh);
}

QCoro::Task<QList<LiveStream>> XtreamService::getLiveStreams(std::optional<QString> categoryId, bool refresh)
{
    if (config_.isM3u())
        return m3uLiveStreams(std::move(categoryId), refresh);
    return streams(liveCache_, "get_live_streams", "live_", std::move(categoryId), refresh);
}

QCoro::Task<QList<VodStream>> XtreamService::getVodStreams(std::optional<QString> categoryId, bool refresh)
{
    if (config_.isM3u())
        return m3uVodStreams(std::move(categoryId), refresh);
    return streams(vodCache_, "get_vod_streams", "vod_", std::move(categoryId), refresh);
}

QCoro::Task<QList<SeriesInfo>> XtreamService::getSeries(std::optional<QString> categoryId, bool refresh)
{
    if (config_.isM3u())
        return m3uSeries(std::move(categoryId), refresh);
    return streams(seriesCache_, "get_series", "series_", std::move(categoryId), refresh);
}

// Episodes are not kept by the provider branch: each call fetches and reads the series again.
QCoro::Task<SeasonEpisodes> XtreamService::getSeriesEpisodes(qint64 seriesId)
{
    if (config_.isM3u())
        co_return co_await m3uSeriesEpisodes(seriesId);
    const QString url =
        config_.apiUrl() + QStringLiteral("&action=get_series_info&series_id=") + QString::number(seriesId);
    const Json info = co_await _getJson(url);
    co_return seasonsFrom(info);
}

// Takes both shapes of "episodes": an object keyed by season, where "3" becomes "Season 3", or a
// flat array, which becomes "Season 1". A missing key or any other type gives an empty result, and
// seasons without episodes are left out. `dropped` counts items inside the arrays, not season
// values that are no array.
SeasonEpisodes XtreamService::seasonsFrom(const Json& info, qsizetype* dropped)
{
    SeasonEpisodes out;
    const auto episodes = info.find("episodes");
    if (episodes == info.end())
        return out;
    if (episodes->is_object()) {
        // The ordered JSON type keeps the provider's order of seasons; an ordinary nlohmann object
        // would sort the keys as text, with "10" before "2".
        for (const auto& [season, list] : episodes->items()) {
            if (!list.is_array())
                continue;
            QList<Episode> eps = readEpisodes(list, dropped);
            if (!eps.isEmpty())
                out.emplace_back(QStringLiteral("Season ") + QString::fromStdString(season), std::move(eps));
        }
    } else if (episodes->is_array()) {
        QList<Episode> eps = readEpisodes(*episodes, dropped);
        if (!eps.isEmpty())
            out.emplace_back(QStringLiteral("Season 1"), std::move(eps));
    }
    return out;
}

// The guide is optional: a std::exception, a missing list or a listing the reader refuses all give
// an empty result. Callers therefore cannot tell a failure from a channel without a guide.
QCoro::Task<QList<EpgProgram>> XtreamService::getShortEpg(qint64 streamId, int limit)
{
    if (config_.isM3u())
        co_return {}; // a playlist has no guide of its own
    try {
        const QString url = config_.apiUrl() + QStringLiteral("&action=get_short_epg&stream_id=") +
                            QString::number(streamId) + QStringLiteral("&limit=") + QString::number(limit);
        const Json answer = co_await _getJson(url);
        const auto listings = answer.find("epg_listings");
        if (listings == answer.end() || !listings->is_array())
            co_return {};
        auto read = record_list::readStrict<EpgProgram>(*listings, &EpgProgram::fromShortEpg);
        co_return read ? std::move(read).value() : QList<EpgProgram>{};
    } catch (const std::exception&) {
        co_return {};
    }
}

// The API address without an action returns the account. Unlike the short guide, failures here
// reach the caller.
QCoro::Task<UserInfo> XtreamService::getAccountInfo()
{
    if (config_.isM3u())
        co_return co_await m3uAccountInfo();
    const Json answer = co_await _getJson(config_.apiUrl());
    auto info = UserInfo::fromJson(answer);
    if (!info)
        fail(info.error());
    co_return std::move(info).value();
}

QString XtreamService::getLiveUrl(qint64 streamId) const
{
    return config_.isM3u() ? m3uPlayUrl(streamId) : config_.liveStreamUrl(streamId);
}

QString XtreamService::getVodUrl(qint64 streamId, const QString& extension) const
{
    return config_.isM3u() ? m3uPlayUrl(streamId) : config_.vodStreamUrl(streamId, extension);
}

QString XtreamService::getSeriesUrl(const QString& episodeId, const QString& extension) const
{
    if (config_.isM3u()) {
        bool ok = false;
        // Playlist entries are found by number, so the whole text must be one: "12" looks up 12,
        // while "12a" gives an empty address.
        const qint64 id = episodeId.toLongLong(&ok);
        return ok ? m3uPlayUrl(id) : QString();
    }
    return config_.seriesStreamUrl(episodeId, extension);
}

// Empties the provider lists in memory at once, while the disk is cleared in the background and
// may finish after this returns. The disk call takes no account prefix.
void XtreamService::clearCache()
{
    liveCats_.reset();
    vodCats_.reset();
    seriesCats_.reset();
    // Exchange leaves an empty map in the field, which later calls fill again; the destructor can
    // simply move, as its fields are not used afterwards.
    async::releaseOffLoop(std::exchange(liveCache_, {}));
    async::releaseOffLoop(std::exchange(vodCache_, {}));
    async::releaseOffLoop(std::exchange(seriesCache_, {}));
    async::detached(CacheService::clear());
}
