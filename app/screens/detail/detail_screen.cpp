/*
 * Holds the state behind a title's detail page and carries out its actions. initState starts two
 * independent coroutines, one for metadata, warnings and seasons, the other for watch progress,
 * and subscribes to download progress. Results land in members, and rebuild() follows so that the
 * layouts read the getters again. Coroutines can outlive the page, so they hold a QPointer to it
 * and test that and shown() after waiting. Playing, recording and the history actions run as
 * detached tasks.
 */
#include "detail_screen.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "detail_actor_movies.h"
#include "detail_naming.h"
#include "detail_warnings.h"
#include "l10n/app_strings.h"
#include "models/title_grouper.h"
#include "screens/player/player_launch.h"
#include "services/db/db_service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/provider/runtime_config.h"
#include "services/provider/season_list.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

using namespace std::chrono_literals;

DetailScreenState::DetailScreenState(QObject* parent)
    : QObject(parent)
    , resolver_(new DetailSeriesResolver(*this, this))
{
}
// dispose() may already have run; a second call changes nothing, as disconnecting a dead
// connection has no effect.
DetailScreenState::~DetailScreenState() { dispose(); }

void DetailScreenState::setService(XtreamService* service)
{
    // Takes a share in the service, so it lives at least as long as the page uses it. The service
    // must therefore already be owned by a shared pointer.
    service_ = service ? service->sharedFromThis() : nullptr;
    resolver_->setService(service_);
    Q_EMIT openerChanged();
}

void DetailScreenState::initState()
{
    // A second call would load everything twice and connect the progress stream again.
    if (started_)
        return;
    started_ = true;
    async::detached(_fetchAll());
    async::detached(loadEpisodeProgress());
    // The connection is kept so that dispose() can end it before the object itself goes.
    progressSub_ = connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                           &DetailScreenState::onProgress);
}

void DetailScreenState::dispose()
{
    disposed_ = true;
    disconnect(progressSub_);
}

bool DetailScreenState::_isSeriesContent() const
{
    // The movie path wins over a series id: with seriesId_ 7 and a "/movie/" URL the page is a
    // movie's.
    if (streamUrl_.contains(QLatin1String("/movie/")))
        return false;
    return seriesId_ >= 1 || streamUrl_.contains(QLatin1String("/series/"));
}

// ---- opening sequence ----

QCoro::Task<> DetailScreenState::_fetchAll()
{
    // This coroutine runs detached, so the page may be deleted at any co_await. After each one,
    // self must be tested before a member is touched, and before shown(), which is a member too.
    QPointer<DetailScreenState> self(this);
    ContentWarningSettings settings = co_await ContentWarningSettings::load();
    if (!self)
        co_return;
    cwSettings_ = settings;
    const QString cleaned = detail_naming::cleanedTitle(title_);
    // With nothing left to search for, just the metadata lookup is skipped; the seasons are still
    // resolved below.
    if (!cleaned.isEmpty()) {
        try {
            const bool series = _isSeriesContent();
            int yearHint = 0;
            // The year narrows the search for movies. The provider's raw name is preferred to the
            // page title as its source, and 0 stands for no year found.
            if (!series)
                yearHint = title_grouper::parseYear(rawName_.isEmpty() ? title_ : rawName_).value_or(0);
            std::optional<ImdbInfo> info = co_await ImdbService::search(
                cleaned, series ? QStringLiteral("tv") : QStringLiteral("movie"), QString(), QString(), yearHint);
            if (info) {
                // The search hit supplies the id for the full record. If that record can't be had,
                // the hit itself is kept.
                std::optional<ImdbInfo> full = co_await ImdbService::getById(info->imdbId);
                if (self && shown()) {
                    imdb_ = full ? std::move(full) : std::move(info);
                    rebuild();
                }
            }
        } catch (const std::exception&) {
            // Metadata is decoration: the page goes on without it.
        }
    }
    // Covers the waits above, including those that ended in an exception.
    if (!self || !shown())
        co_return;
    // Detached so that a slow warnings lookup doesn't hold up the seasons. It starts after the
    // metadata attempt because it works better with the id found there.
    async::detached(_fetchContentWarnings(cleaned));

    if (_isSeriesContent()) {
        // The seasons don't come back as a result; acceptSeries stores them in seasons_, which is
        // examined below.
        co_await resolver_->resolve(title_, cleaned, seriesId_, streamUrl_);
    }
    if (!self || !shown())
        co_return;
    loading_ = false;
    // A movie has no seasons and plays from its URL, so an empty list is a failure for a series
    // alone.
    loadFailed_ = _isSeriesContent() && seasons_.empty();
    rebuild();
}

QCoro::Task<> DetailScreenState::_retryLoad()
{
    if (!shown())
        co_return;
    // Puts the page back into its loading state before fetching. initState can't serve for this,
    // since started_ stays set and the progress subscription is still in place.
    loading_ = true;
    loadFailed_ = false;
    seasons_.clear();
    rebuild();
    co_await _fetchAll();
}

QCoro::Task<> DetailScreenState::_fetchContentWarnings(QString cleaned)
{
    if (cleaned.isEmpty())
        co_return;
    QPointer<DetailScreenState> self(this);
    // Waits for the metadata for at most 10 × 500 ms = 5 s, and stops early when it arrives or the
    // page goes. self comes first in the condition because the page may have been deleted during
    // the sleep.
    for (int step = 0; step < 10 && self && shown() && !imdb_; ++step)
        co_await Clock::sleep(500ms);
    if (!self)
        co_return;
    try {
        // Without metadata the request goes out with the title alone, no IMDb id and 0 for the
        // TMDB id.
        const std::optional<QString> imdbId = imdb_ ? std::optional<QString>(imdb_->imdbId) : std::nullopt;
        std::optional<ContentRating> rating =
            co_await ContentWarningService::getWarnings(imdbId, cleaned, imdb_ ? imdb_->tmdbId : 0);
        if (!self)
            co_return;
        if (rating && shown()) {
            contentRating_ = std::move(rating);
            rebuild();
        }
        // The metadata may have arrived while the first request ran.
        if (!contentRating_ && imdb_ && shown()) {
            std::optional<ContentRating> second =
                co_await ContentWarningService::getWarnings(imdb_->imdbId, cleaned, imdb_->tmdbId);
            if (self && second && shown()) {
                contentRating_ = std::move(second);
                rebuild();
            }
        }
    } catch (const std::exception&) {
    }
}

bool DetailScreenState::hasSeasons() const { return !seasons_.empty(); }

void DetailScreenState::scanningProvider()
{
    // Shows the loading state for the length of the scan; _fetchAll clears it once the resolver is
    // done.
    loading_ = true;
    rebuild();
}

void DetailScreenState::acceptSeries(qint64 id, SeasonEpisodes seasons, const std::optional<QString>& cover)
{
    seasons_ = std::move(seasons);
    // front() needs at least one season, so callers must not pass an empty list. The first season
    // becomes the selected one.
    selectedSeason_ = seasons_.front().first;
    // series_ is set only along with a cover. Otherwise playerSeriesId and episodeIcon keep
    // falling back to the values the page was opened with.
    if (cover && !cover->isEmpty()) {
        SeriesInfo s;
        s.seriesId = id;
        s.name = RuntimeConfig::cleanName(title_);
        s.cover = *cover;
        series_ = s;
    }
    rebuild();
}

// ---- progress and recordings ----

QCoro::Task<> DetailScreenState::loadEpisodeProgress()
{
    QPointer<DetailScreenState> self(this);
    QList<WatchItem> history;
    try {
        history = co_await WatchHistory::getHistory();
    } catch (const std::exception& e) {
        // Progress is an extra: on failure the map from an earlier load stays and the page goes
        // on.
        AppLog::d(log_tag::kHistory, QStringLiteral("episode progress unavailable: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !shown())
        co_return;
    // An entry is filed under its full URL and, where the URL ends in an id, under that id too:
    // ".../812.mkv" also gets "eid_812". progressOf looks in the same two places.
    QHash<QString, WatchItem> map;
    for (const WatchItem& w : std::as_const(history)) {
        map.insert(w.url, w);
        // Newest first: an older entry of the same episode through another URL keeps its place.
        if (const std::optional<QString> id = detail_naming::urlEpisodeId(w.url)) {
            const QString key = QStringLiteral("eid_") + *id;
            if (!map.contains(key))
                map.insert(key, w);
        }
    }
    episodeProgress_ = std::move(map);
    rebuild();
}

QCoro::Task<> DetailScreenState::_checkEpisodeDownloaded(QString url)
{
    QPointer<DetailScreenState> self(this);
    const bool saved = co_await DownloadService::isDownloaded(url);
    if (!self || !shown())
        co_return;
    // Both sets change before the rebuild. episodeRows asks for a URL found in neither, so
    // dropping it from checking_ without storing the answer would start the question again.
    checking_.remove(url);
    marks_.downloaded.insert(url, saved);
    rebuild();
}

// Three answers: saved, not saved, and nullopt while the state isn't known yet.
std::optional<bool> DetailScreenState::downloaded(const QString& url) const
{
    const auto it = marks_.downloaded.constFind(url);
    return it == marks_.downloaded.cend() ? std::nullopt : std::optional<bool>(*it);
}

void DetailScreenState::onProgress(const DownloadProgress& event)
{
    // Progress events can come often, so the page is rebuilt only when apply() reports true.
    if (shown() && marks_.apply(event))
        rebuild();
}

QString DetailScreenState::_dlLabel(const QString& id) const { return marks_.label(id); }

// ---- naming ----

QString DetailScreenState::_seriesName() const { return detail_naming::seriesName(title_); }

QString DetailScreenState::episodeTitle(const Episode& e) const
{
    return detail_naming::episodeTitle(e.title, int(e.episodeNum), _seriesName());
}

QString DetailScreenState::episodeUrl(const Episode& e) const
{
    if (!service_)
        return {};
    // The id passes through a number, so "0812" goes into the URL as "812".
    return service_->getSeriesUrl(QString::number(e.id.toLongLong()), e.containerExtension);
}

QString DetailScreenState::playerTitle(const Episode& e) const
{
    // Gives "Tides - E2 The Flood". detail_naming::seriesName cuts exactly this suffix, so such a
    // title can serve as a page title again; change both together.
    return _seriesName() + QStringLiteral(" - E") + QString::number(e.episodeNum) + QLatin1Char(' ') + episodeTitle(e);
}

qint64 DetailScreenState::playerSeriesId() const { return series_ ? series_->seriesId : seriesId_; }

QString DetailScreenState::episodeIcon() const { return series_ ? series_->cover : cover_; }

// The pointer leads into episodeProgress_ and dies when loadEpisodeProgress replaces the map. Use
// it at once and don't keep it across a co_await.
const WatchItem* DetailScreenState::progressOf(const Episode& e, const QString& url) const
{
    auto it = episodeProgress_.constFind(url);
    // The same episode may have been watched through another URL, so its id is the second key.
    if (it == episodeProgress_.cend())
        it = episodeProgress_.constFind(QStringLiteral("eid_") + e.id);
    return it == episodeProgress_.cend() ? nullptr : &*it;
}

// ---- actions ----

void DetailScreenState::playEpisode(int index)
{
    const QList<Episode> list = selectedEpisodes();
    // The index refers to the season selected now. The episode is copied into the coroutine, so a
    // later change of season doesn't affect it.
    if (index >= 0 && index < list.size())
        async::detached(_playEpisode(list.at(index)));
}

void DetailScreenState::playContinue() { async::detached(_playContinue()); }
void DetailScreenState::removeFromHistory() { async::detached(forgetAndLeave()); }
void DetailScreenState::recordSeason() { async::detached(_downloadSeason()); }
void DetailScreenState::retryLoad() { async::detached(_retryLoad()); }
void DetailScreenState::showActorMovies(const QString& name) { async::detached(_showActorMovies(name)); }

void DetailScreenState::recordEpisode(int index)
{
    const QList<Episode> list = selectedEpisodes();
    if (index >= 0 && index < list.size())
        async::detached(_downloadEpisode(list.at(index)));
}

void DetailScreenState::openDownloadMenu(int index)
{
    const QList<Episode> list = selectedEpisodes();
    // The menu works by URL, as the download marks do, so the episode itself isn't passed on.
    if (index >= 0 && index < list.size())
        async::detached(_showDownloadMenu(episodeUrl(list.at(index))));
}

// Rows and cards show the new positions once the player is closed.
QCoro::Task<> DetailScreenState::playAndReload(PlayerRequest request)
{
    QPointer<DetailScreenState> self(this);
    co_await player_launch::open(std::move(request));
    if (!self || !shown())
        co_return;
    // Playback has written new positions to the history, and the map in memory is older than they
    // are.
    co_await loadEpisodeProgress();
}

QCoro::Task<> DetailScreenState::_playEpisode(Episode episode)
{
    const QList<Episode> season = selectedEpisodes();
    PlayerRequest request;
    request.url = episodeUrl(episode);
    request.title = playerTitle(episode);
    request.icon = episodeIcon();
    request.seriesId = playerSeriesId();
    request.service = service_.get();
    // The playlist is the whole selected season, so the player can move on to other episodes from
    // the one started.
    for (const Episode& e : season)
        request.playlist.append(PlayerItem{playerTitle(e), episodeUrl(e), request.icon, request.seriesId});
    // indexOf gives -1 when the episode isn't in the list; max turns that into the first entry.
    request.startIndex = std::max<int>(0, int(season.indexOf(episode)));
    if (const WatchItem* w = progressOf(episode, request.url))
        request.startPositionMs = w->positionMs;
    co_await playAndReload(std::move(request));
}

QCoro::Task<> DetailScreenState::_playContinue()
{
    QPointer<DetailScreenState> self(this);
    const bool series = _isSeriesContent();
    PlayerRequest request;
    // These values from the opener stand for movies, and for a series in which no started episode
    // is found below.
    request.url = streamUrl_;
    request.startPositionMs = resumePositionMs_;
    request.title = title_;
    if (series && !seasons_.empty()) {
        // Takes in the episodes of every season, not just the selected one, and leads from a
        // history URL back to its episode.
        QHash<QString, Episode> byUrl;
        for (const auto& s : seasons_)
            for (const Episode& e : s.second)
                byUrl.insert(episodeUrl(e), e);
        QList<WatchItem> history;
        try {
            history = co_await WatchHistory::getHistory();
        } catch (const std::exception&) {
            history.clear();
        }
        if (!self)
            co_return;
        QList<WatchItem> open;
        // An episode counts as open when it is in this series, isn't completed and got past the
        // threshold; a few seconds of trying out shouldn't decide where to go on.
        for (const WatchItem& w : std::as_const(history))
            if (byUrl.contains(w.url) && !w.completed && w.positionMs > kContinueAfterMs)
                open << w;
        // Latest watched first, with equal times left in the history's order. The front entry then
        // supplies URL, position and title together.
        std::stable_sort(open.begin(), open.end(),
                         [](const WatchItem& a, const WatchItem& b) { return a.watchedAt > b.watchedAt; });
        if (!open.isEmpty()) {
            request.url = open.first().url;
            request.startPositionMs = open.first().positionMs;
            request.title = playerTitle(byUrl.value(request.url));
        }
    }
    if (!shown())
        co_return;
    request.icon = artwork();
    // Zero marks a movie, even if the page was opened with a series id.
    request.seriesId = series ? playerSeriesId() : 0;
    request.service = service_.get();
    co_await playAndReload(std::move(request));
}

QCoro::Task<> DetailScreenState::forgetAndLeave()
{
    QPointer<DetailScreenState> self(this);
    co_await WatchHistory::remove(streamUrl_);
    // Pops only while this page is still shown; otherwise the pop would close whatever page is on
    // top now.
    if (self && shown())
        UiHost::pop();
}

episode_recording::Request DetailScreenState::recordingOf(const Episode& e) const
{
    // The title combines series and episode, as in "Tides - The Flood", since a recording is
    // listed away from this page.
    return {e.id, episodeUrl(e), episodeIcon(), _seriesName() + QStringLiteral(" - ") + episodeTitle(e)};
}

episode_recording::Mark DetailScreenState::markRecording()
{
    QPointer<DetailScreenState> self(this);
    // The callback may be called after the page has gone, so it captures the QPointer rather than
    // this.
    return [self](const QString& url, bool recording) {
        if (!self || !self->shown())
            return;
        self->marks_.mark(url, recording);
        self->rebuild();
    };
}

QCoro::Task<> DetailScreenState::_downloadEpisode(Episode episode)
{
    QPointer<DetailScreenState> self(this);
    const bool accepted = co_await episode_recording::acceptNotice();
    // Nothing is recorded without acceptance. The notice can stay open for long, so the page is
    // tested again as well.
    if (!accepted || !self || !shown())
        co_return;
    co_await episode_recording::start(recordingOf(episode), QPointer<QObject>(this), markRecording());
}

QCoro::Task<> DetailScreenState::_downloadSeason()
{
    QPointer<DetailScreenState> self(this);
    QList<episode_recording::Request> requests;
    for (const Episode& e : selectedEpisodes())
        requests << recordingOf(e);
    co_await episode_recording::startSeason(
        std::move(requests), QPointer<QObject>(this),
        [self](const QString& url) {
            // True means leave this one out: already saved, being recorded, or the page has gone.
            // A URL with no mark yet reads as false and is therefore recorded.
            return !self || self->marks_.downloaded.value(url) || self->marks_.downloading.value(url);
        },
        markRecording());
}

QCoro::Task<> DetailScreenState::_showDownloadMenu(QString url)
{
    QPointer<DetailScreenState> self(this);
    co_await episode_recording::showMenu(url, QPointer<QObject>(this), [self, url] {
        if (!self || !self->shown())
            return;
        // Runs as the menu's callback and clears the marks of this URL, so that its row stops
        // showing a recording.
        self->marks_.cancelled(url);
        self->rebuild();
    });
}

QCoro::Task<> DetailScreenState::_showActorMovies(QString name)
{
    QPointer<DetailScreenState> self(this);
    // Hands back the other coroutine's task without being one itself. The lambda holds its own
    // copy of self, so it still answers after this function has returned, with false once the page
    // is deleted.
    return DetailActorMovies::showActorMovies(std::move(name), service_, [self] { return self && self->shown(); });
}

void DetailScreenState::showFullAdvisory()
{
    if (!contentRating_)
        return;
    // Detached because nothing depends on how the sheet is closed.
    async::detached(UiHost::showDialog(QUrl(screen_url::kAdvisorySheet),
                                       {{QStringLiteral("advisory"), detail_warnings::advisory(*contentRating_)}}));
}

// ---- what the layouts read ----

QList<Episode> DetailScreenState::selectedEpisodes() const { return season_list::episodes(seasons_, selectedSeason_); }

QStringList DetailScreenState::seasonLabels() const { return season_list::names(seasons_); }

void DetailScreenState::setSelectedSeason(const QString& label)
{
    // Choosing the current season again would cost a rebuild without changing anything.
    if (selectedSeason_ == label)
        return;
    selectedSeason_ = label;
    rebuild();
}

QString DetailScreenState::heading() const { return _seriesName(); }

QString DetailScreenState::artwork() const
{
    // The opener's cover comes first, so the picture doesn't change while loading; the provider's
    // series cover and the metadata poster fill in when it is missing.
    if (!cover_.isEmpty())
        return cover_;
    if (series_ && !series_->cover.isEmpty())
        return series_->cover;
    return imdb_ ? imdb_->posterUrl.value_or(QString()) : QString();
}

QString DetailScreenState::playLabelPhone() const
{
    // A position exactly at the threshold still says "play", in line with the strict comparison in
    // _playContinue.
    if (resumePositionMs_ <= kContinueAfterMs)
        return app_strings::tr(QStringLiteral("detail.play"));
    return app_strings::tr(QStringLiteral("detail.continueFrom"),
                           {{QStringLiteral("time"), detail_naming::formatMs(resumePositionMs_)}});
}

QString DetailScreenState::playLabelTv() const
{
    // Same rule as the phone label; just the text key for continuing differs.
    if (resumePositionMs_ <= kContinueAfterMs)
        return app_strings::tr(QStringLiteral("detail.play"));
    return app_strings::tr(QStringLiteral("detail.continue"),
                           {{QStringLiteral("time"), detail_naming::formatMs(resumePositionMs_)}});
}

// Zero stands for unknown in rating and year, so both give an empty string instead of a "0".
QString DetailScreenState::ratingStr() const { return imdb_ && imdb_->rating > 0 ? imdb_->ratingStr() : QString(); }
QString DetailScreenState::yearStr() const { return imdb_ && imdb_->year > 0 ? imdb_->yearStr() : QString(); }
QString DetailScreenState::runtimeStr() const { return imdb_ ? imdb_->runtimeStr() : QString(); }
QStringList DetailScreenState::genres() const { return imdb_ ? imdb_->genres : QStringList(); }
QString DetailScreenState::overview() const { return imdb_ ? imdb_->overview.value_or(QString()) : QString(); }

QString DetailScreenState::director() const
{
    // Without this check the translated text would appear with no name in it.
    if (!imdb_ || imdb_->director.isEmpty())
        return {};
    return app_strings::tr(QStringLiteral("detail.director"), {{QStringLiteral("name"), imdb_->director}});
}

QVariantList DetailScreenState::castCards() const
{
    QVariantList out;
    if (!imdb_)
        return out;
    // At most the first 15 members, in the order delivered; mid() copes with a shorter list.
    for (const ImdbCastMember& m : imdb_->cast.mid(0, 15))
        out << QVariantMap{{QStringLiteral("name"), m.name},
                           {QStringLiteral("character"), m.character},
                           {QStringLiteral("picture"), m.profileUrl}};
    return out;
}

QVariantMap DetailScreenState::warnings() const
{
    // Until the settings are loaded the first argument is false, so no tags flash up that the user
    // may have turned off.
    return detail_warnings::tagLine(cwSettings_ && cwSettings_->show, contentRating_,
                                    imdb_ ? imdb_->certification : QString());
}

QVariantList DetailScreenState::episodeRows() const
{
    QVariantList out;
    for (const Episode& e : selectedEpisodes()) {
        const QString url = episodeUrl(e);
        const QString id = DownloadService::idFromUrl(url);
        const WatchItem* w = progressOf(e, url);
        // An entry without a known duration counts as not started, which also avoids a division by
        // zero.
        const double fraction = w && w->durationMs >= 1 ? double(w->positionMs) / double(w->durationMs) : 0.0;
        // Strictly above 90 %: 54 of 60 minutes is still in progress, 55 of 60 is watched.
        const bool watched = fraction > 0.9;
        // Slash and dot enclose the id, so episode 12 isn't taken for current in ".../812.mkv".
        const bool current = streamUrl_.contains(QLatin1Char('/') + e.id + QLatin1Char('.')) || streamUrl_ == url;
        // Rows are rebuilt often, and several times before an answer arrives. checking_ covers
        // that gap, and marks_.downloaded the time after it.
        if (!marks_.downloaded.contains(url) && !checking_.contains(url)) {
            // The saved state is asked once per URL, when its row is first built.
            auto* self = const_cast<DetailScreenState*>(this);
            self->checking_.insert(url);
            async::detached(self->_checkEpisodeDownloaded(url));
        }
        // Saved and recording marks are looked up by URL, recording fraction and label by the
        // download id. A missing mark reads as false or 0, so a row is complete before its saved
        // state is known.
        out << QVariantMap{{QStringLiteral("number"), e.episodeNum},
                           {QStringLiteral("title"), episodeTitle(e)},
                           {QStringLiteral("duration"), e.duration},
                           {QStringLiteral("url"), url},
                           {QStringLiteral("current"), current},
                           {QStringLiteral("fraction"), std::clamp(fraction, 0.0, 1.0)},
                           {QStringLiteral("percent"), int(fraction * 100)},
                           {QStringLiteral("watched"), watched},
                           {QStringLiteral("inProgress"), fraction > 0 && !watched},
                           {QStringLiteral("saved"), marks_.downloaded.value(url)},
                           {QStringLiteral("recording"), marks_.downloading.value(url)},
                           {QStringLiteral("recFraction"), marks_.fraction.value(id, 0.0)},
                           {QStringLiteral("recLabel"), _dlLabel(id)}};
    }
    return out;
}
