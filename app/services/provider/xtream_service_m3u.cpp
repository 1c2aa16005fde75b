// The M3U branch of the catalogue service: every operation answered from the parsed playlist.
#include "xtream_service.h"

#include "base/release_off_loop.h"
#include "catalog_text.h"
#include "m3u_catalogue.h"
#include "m3u_parser.h"
#include "provider_error.h"
#include "services/db/catalogue_filter.h"
#include "xtream_request_ladder.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

struct Loaded {
    QList<M3uChannel> entries;
    M3uClassification kinds;
    QString error;
    ProviderError::Kind errorKind = ProviderError::Kind::Parse;
};

Loaded classified(QList<M3uChannel> entries)
{
    Loaded out;
    if (entries.isEmpty()) {
        out.error = QStringLiteral("Playlist contains no channels");
        return out;
    }
    out.entries = std::move(entries);
    out.kinds = m3u_catalogue::classify(out.entries);
    return out;
}

// Header check, parsing and classification, on a worker thread: playlists reach 100 MB.
Loaded parsePlaylist(const QByteArray& utf8)
{
    if (!M3uParser::hasHeader(utf8))
        return Loaded{{}, {}, QStringLiteral("Not a valid M3U playlist"), ProviderError::Kind::Parse};
    return classified(M3uParser::parseUtf8(utf8));
}

// Read at every start, on a pool thread: regular files only, up to the cap.
Loaded readPlaylistFile(const QString& path)
{
    M3uParser::File file = M3uParser::parseFile(path);
    if (!file.error.isEmpty())
        return Loaded{{}, {}, file.error, file.badContent ? ProviderError::Kind::Parse : ProviderError::Kind::Other};
    return classified(std::move(file.entries));
}

// A stream URL names a scheme ("http://", "rtmp://"); anything else is a path on this machine.
bool isLocalTarget(const QString& url)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch m = scheme.match(url.trimmed());
    return !m.hasMatch() || m.captured(0).compare(QLatin1String("file://"), Qt::CaseInsensitive) == 0;
}

QList<Category> categoriesFor(const QStringList& groups)
{
    QList<Category> out;
    QSet<QString> seen;
    for (const QString& g : groups) {
        const QString label = g.isEmpty() ? QStringLiteral("Uncategorized") : g;
        if (seen.contains(label))
            continue;
        seen.insert(label);
        Category c;
        c.id = g;
        c.rawName = label;
        c.name = label;
        out.append(std::move(c));
    }
    return out;
}

// The categories of the entries at `indexes`, from their group titles.
QList<Category> categoriesOfEntries(const QList<M3uChannel>& entries, const QList<int>& indexes)
{
    QStringList groups;
    groups.reserve(indexes.size());
    for (int i : indexes)
        groups << entries[i].groupTitle;
    return categoriesFor(groups);
}

LiveStream liveRecord(const M3uChannel& e, int i)
{
    LiveStream s;
    s.streamId = i;
    s.rawName = e.title;
    s.streamIcon = e.tvgLogo;
    s.epgChannelId = e.tvgId;
    s.categoryId = e.groupTitle;
    s.country = e.country;
    s.name = e.title;
    return s;
}

VodStream movieRecord(const M3uChannel& e, int i)
{
    VodStream v;
    v.streamId = i;
    v.name = e.title;
    v.streamIcon = e.tvgLogo;
    v.categoryId = e.groupTitle;
    v.containerExtension = m3u_catalogue::urlExtension(e.url);
    return v;
}

SeriesInfo showRecord(const M3uShow& show)
{
    SeriesInfo s;
    s.seriesId = show.id;
    s.name = show.name;
    s.cover = show.logo;
    s.genre = show.group;
    s.categoryId = show.group;
    return s;
}

} // namespace

QCoro::Task<> XtreamService::loadM3u(bool refresh)
{
    if (m3uChannels_ && !refresh)
        co_return;
    // The sync's six sections all ask at once: one download and one parse serve them all, and
    // providers answer a burst of the same request with 429 or 456.
    co_await m3uLoad_.run([this] { return fetchM3u(); });
}

QCoro::Task<> XtreamService::fetchM3u()
{
    const QString source = config_.server;
    const bool remote = source.startsWith(QLatin1String("http"));
    QByteArray utf8;
    if (remote)
        utf8 = co_await fetchUtf8(source, XtreamRequestLadder::kMaxListBytes);
    QFuture<Loaded> job = remote ? QtConcurrent::run([utf8 = std::move(utf8)] { return parsePlaylist(utf8); })
                                 : QtConcurrent::run([source] { return readPlaylistFile(source); });
    Loaded loaded = co_await job;
    if (!loaded.error.isEmpty())
        throw ProviderError(loaded.errorKind, loaded.error); // the previous playlist stays as it was
    if (m3uChannels_)
        async::releaseOffLoop(std::move(*m3uChannels_)); // a reload frees the old playlist off the loop
    if (!m3uShows_.isEmpty())
        async::releaseOffLoop(std::exchange(m3uShows_, {}));
    m3uChannels_ = std::move(loaded.entries);
    m3uLive_ = std::move(loaded.kinds.live);
    m3uMovies_ = std::move(loaded.kinds.movies);
    m3uShows_ = std::move(loaded.kinds.shows);
    m3uRemote_ = remote;
}

// The lists below walk up to a million entries: they are built on a worker from the playlist as it
// stands when asked (the service's copies are shared, not copied), and only stored on the loop.

QCoro::Task<QList<Category>> XtreamService::m3uLiveCategories(bool refresh)
{
    if (liveCats_ && !refresh)
        co_return QList<Category>(*liveCats_); // a copy: QCoro moves from an lvalue co_return operand
    co_await loadM3u(refresh);
    liveCats_ = co_await QtConcurrent::run(
        [entries = *m3uChannels_, live = m3uLive_] { return categoriesOfEntries(entries, live); });
    co_return QList<Category>(*liveCats_);
}

QCoro::Task<QList<Category>> XtreamService::m3uVodCategories(bool refresh)
{
    co_await loadM3u(refresh);
    co_return co_await QtConcurrent::run(
        [entries = *m3uChannels_, movies = m3uMovies_] { return categoriesOfEntries(entries, movies); });
}

QCoro::Task<QList<Category>> XtreamService::m3uSeriesCategories(bool refresh)
{
    co_await loadM3u(refresh);
    co_return co_await QtConcurrent::run([shows = m3uShows_] {
        QStringList groups;
        groups.reserve(shows.size());
        for (const M3uShow& show : shows)
            groups << show.group;
        return categoriesFor(groups);
    });
}

namespace {

// A list as stored in the memory copy, and what the language filter keeps of it.
template <class T>
struct BuiltList {
    QList<T> all;
    QList<T> kept;
};

} // namespace

QCoro::Task<QList<LiveStream>> XtreamService::m3uLiveStreams(std::optional<QString> categoryId, bool refresh)
{
    const QString key = categoryId ? *categoryId : QStringLiteral("all");
    catalog_text::Keep keep = catalog_text::currentKeep();
    auto it = liveCache_.constFind(key);
    if (it != liveCache_.constEnd() && !refresh) {
        co_return co_await QtConcurrent::run(
            [all = *it, keep = std::move(keep)] { return catalogue_filter::keptBy(all, keep); });
    }
    co_await loadM3u(refresh);
    BuiltList<LiveStream> built =
        co_await QtConcurrent::run([entries = *m3uChannels_, live = m3uLive_, categoryId, keep = std::move(keep)] {
            BuiltList<LiveStream> out;
            for (int i : live)
                if (!categoryId || entries[i].groupTitle == *categoryId)
                    out.all.append(liveRecord(entries[i], i));
            out.kept = catalogue_filter::keptBy(out.all, keep);
            return out;
        });
    // Kept unfiltered, as for providers, so a change of the language setting shows at once.
    if (auto old = liveCache_.find(key); old != liveCache_.end())
        async::releaseOffLoop(std::exchange(*old, QList<LiveStream>()));
    liveCache_.insert(key, built.all);
    co_return std::move(built.kept);
}

QCoro::Task<QList<VodStream>> XtreamService::m3uVodStreams(std::optional<QString> categoryId, bool refresh)
{
    catalog_text::Keep keep = catalog_text::currentKeep();
    co_await loadM3u(refresh);
    co_return co_await QtConcurrent::run(
        [entries = *m3uChannels_, movies = m3uMovies_, categoryId, keep = std::move(keep)] {
            QList<VodStream> list;
            for (int i : movies)
                if (!categoryId || entries[i].groupTitle == *categoryId)
                    list.append(movieRecord(entries[i], i));
            return catalogue_filter::keptBy(list, keep);
        });
}

QCoro::Task<QList<SeriesInfo>> XtreamService::m3uSeries(std::optional<QString> categoryId, bool refresh)
{
    catalog_text::Keep keep = catalog_text::currentKeep();
    co_await loadM3u(refresh);
    co_return co_await QtConcurrent::run([shows = m3uShows_, categoryId, keep = std::move(keep)] {
        QList<SeriesInfo> list;
        for (const M3uShow& show : shows)
            if (!categoryId || show.group == *categoryId)
                list.append(showRecord(show));
        return catalogue_filter::keptBy(list, keep);
    });
}

QCoro::Task<SeasonEpisodes> XtreamService::m3uSeriesEpisodes(qint64 seriesId)
{
    co_await loadM3u(false);
    SeasonEpisodes out;
    const auto show =
        std::find_if(m3uShows_.cbegin(), m3uShows_.cend(), [&](const M3uShow& s) { return s.id == seriesId; });
    if (show == m3uShows_.cend())
        co_return out;
    QList<M3uEpisode> eps = show->episodes;
    std::stable_sort(eps.begin(), eps.end(), [](const M3uEpisode& a, const M3uEpisode& b) {
        return a.season != b.season ? a.season < b.season : a.episode < b.episode;
    });
    for (const M3uEpisode& e : eps) {
        const QString label = QStringLiteral("Season ") + QString::number(e.season);
        if (out.empty() || out.back().first != label)
            out.emplace_back(label, QList<Episode>{});
        Episode ep;
        ep.id = QString::number(e.channelIndex);
        ep.episodeNum = e.episode;
        ep.title = e.title;
        ep.containerExtension = e.extension;
        out.back().second.append(std::move(ep));
    }
    co_return out;
}

QCoro::Task<UserInfo> XtreamService::m3uAccountInfo()
{
    co_await loadM3u(false);
    UserInfo info;
    info.status = QStringLiteral("Active");
    info.maxConnections = 1;
    info.activeConnections = 0;
    co_return info;
}

QString XtreamService::m3uPlayUrl(qint64 id) const
{
    if (!m3uChannels_ || id < 0 || id >= m3uChannels_->size())
        return {};
    const QString& url = m3uChannels_->at(qsizetype(id)).url;
    if (m3uRemote_ && isLocalTarget(url))
        return {};
    return url;
}
