/*
 * Drives the page of one series. Opening it starts separate loads of the seasons, the IMDb data
 * and the watched marks, and their answers may come in any order. Season data, watched marks,
 * season changes and recording events meet in refreshRows, which rebuilds the selected season's
 * rows and leaves it to the model to find what differs. A coroutine that goes on using the page
 * after a wait first checks a QPointer and disposed_. Series and service must be set before
 * initState, because the loads read them at once.
 */
#include "series_detail_screen.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "l10n/app_strings.h"
#include "screens/player/player_launch.h"
#include "series_grid_model.h"
#include "services/downloads/episode_recording.h"
#include "services/provider/runtime_config.h"
#include "services/provider/season_list.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

#include <QPointer>

using namespace std::chrono_literals;

SeriesDetailScreenState::SeriesDetailScreenState(QObject* parent) : QObject(parent) {}
SeriesDetailScreenState::~SeriesDetailScreenState() { dispose(); }

void SeriesDetailScreenState::setSeries(const SeriesInfo& series)
{
    series_ = series;
    Q_EMIT headerChanged();
}

void SeriesDetailScreenState::setSeriesVariant(const QVariant& v)
{
    // A variant that holds no series leaves the present one in place.
    if (v.canConvert<SeriesInfo>())
        setSeries(v.value<SeriesInfo>());
}

void SeriesDetailScreenState::setService(XtreamService* service)
{
    service_ = service ? service->sharedFromThis() : nullptr;
    Q_EMIT serviceChanged();
}

void SeriesDetailScreenState::setImdb(std::optional<ImdbInfo> info)
{
    imdb_ = std::move(info);
    Q_EMIT headerChanged();
}

void SeriesDetailScreenState::initState()
{
    if (started_)
        return;
    // dispose does not clear this flag, so an opened page that was closed cannot be started again.
    started_ = true;
    async::detached(_load());
    async::detached(_fetchImdb());
    async::detached(_refreshWatched());
    progressSub_ = connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                           &SeriesDetailScreenState::onProgress);
}

void SeriesDetailScreenState::dispose()
{
    // The flag stops coroutines still waiting while the object lives on after closing; the
    // QPointer covers its destruction. The destructor calls this again, which is harmless, as
    // disconnecting a dead connection does nothing.
    disposed_ = true;
    disconnect(progressSub_);
}

void SeriesDetailScreenState::play(int index) { async::detached(_play(index)); }

void SeriesDetailScreenState::record(int index)
{
    const QList<Episode> list = selectedEpisodes();
    // The index is a row of the selected season; one outside it is ignored. The episode is copied
    // into the coroutine, so a later season change does not matter.
    if (index >= 0 && index < list.size())
        async::detached(downloadEpisode(list.at(index)));
}

void SeriesDetailScreenState::recordSeason() { async::detached(downloadSeason()); }

void SeriesDetailScreenState::openDownloadMenu(int index)
{
    const QList<Episode> list = selectedEpisodes();
    if (index >= 0 && index < list.size())
        async::detached(_showDownloadMenu(_epUrl(list.at(index))));
}

QList<Episode> SeriesDetailScreenState::selectedEpisodes() const
{
    return season_list::episodes(seasons_, selectedSeason_);
}

QStringList SeriesDetailScreenState::seasonLabels() const { return season_list::names(seasons_); }

void SeriesDetailScreenState::setSelectedSeason(const QString& label)
{
    if (selectedSeason_ == label)
        return;
    selectedSeason_ = label;
    Q_EMIT seasonsChanged();
    refreshRows();
}

std::optional<bool> SeriesDetailScreenState::downloaded(const QString& url) const
{
    // Three answers: no value while the url is unchecked, false when it was checked and not saved,
    // true when saved.
    const auto it = marks_.downloaded.constFind(url);
    return it == marks_.downloaded.cend() ? std::nullopt : std::optional<bool>(*it);
}

std::optional<double> SeriesDetailScreenState::progressOf(const QString& id) const
{
    const auto it = marks_.fraction.constFind(id);
    return it == marks_.fraction.cend() ? std::nullopt : std::optional<double>(*it);
}

QString SeriesDetailScreenState::_epUrl(const Episode& episode) const
{
    // Without a service there is no address, and the rows then carry an empty url.
    if (!service_)
        return {};
    return service_->getSeriesUrl(QString::number(episode.id.toLongLong()), episode.containerExtension);
}

QString SeriesDetailScreenState::episodeTitle(const Episode& e) const
{
    // The short form, "E5", for the player and recordings; the rows of refreshRows say "Episode 5"
    // instead.
    return e.title.isEmpty() ? QStringLiteral("E") + QString::number(e.episodeNum) : e.title;
}

QString SeriesDetailScreenState::_dlLabel(const QString& id) const { return marks_.label(id); }

void SeriesDetailScreenState::refreshRows()
{
    QList<EpisodeRow> rows;
    for (const Episode& e : selectedEpisodes()) {
        EpisodeRow r;
        r.number = e.episodeNum;
        r.title = e.title.isEmpty() ? QStringLiteral("Episode ") + QString::number(e.episodeNum) : e.title;
        r.duration = e.duration;
        r.url = _epUrl(e);
        r.watched = watchedUrls_.contains(r.url);
        // A url not checked yet reads as false here, so the row shows as not downloaded until the
        // check answers.
        r.downloaded = marks_.downloaded.value(r.url);
        r.downloading = marks_.downloading.value(r.url);
        // Fraction and label are kept under the download id, unlike the other marks, which are
        // kept under the url.
        const QString id = DownloadService::idFromUrl(r.url);
        r.progress = marks_.fraction.value(id, 0.0);
        r.progressLabel = _dlLabel(id);
        // Rows are rebuilt often, so a check starts only for a url with neither an answer nor a
        // check under way. The url is noted before the call because a QCoro task starts running at
        // once and removes it again when done.
        if (!marks_.downloaded.contains(r.url) && !checking_.contains(r.url)) {
            checking_.insert(r.url);
            async::detached(_checkDownloaded(r.url));
        }
        rows << r;
    }
    episodes_.set(rows);
}

QCoro::Task<> SeriesDetailScreenState::_load()
{
    QPointer<SeriesDetailScreenState> self(this);
    // A copy of its own keeps the service alive through the request, whatever happens to service_.
    std::shared_ptr<XtreamService> service = service_;
    SeasonEpisodes seasons;
    bool ok = false;
    if (service) {
        try {
            seasons = co_await service->getSeriesEpisodes(series_.seriesId);
            ok = true;
        } catch (const std::exception&) {
            ok = false;
        }
    }
    // Comes before the first use of a member, since the page may have been closed or destroyed
    // during the request.
    if (!self || disposed_)
        co_return;
    if (ok) {
        seasons_ = std::move(seasons);
        // The first season is selected; a series without seasons has no selection.
        selectedSeason_ = seasons_.empty() ? std::nullopt : std::optional<QString>(seasons_.front().first);
    }
    // Cleared after a failure or without a service too, else the page would stay in its loading
    // state.
    loading_ = false;
    Q_EMIT seasonsChanged();
    refreshRows();
}

QCoro::Task<> SeriesDetailScreenState::_fetchImdb()
{
    const QString title = RuntimeConfig::cleanName(series_.name);
    if (title.isEmpty())
        co_return;
    QPointer<SeriesDetailScreenState> self(this);
    std::optional<ImdbInfo> info =
        co_await ImdbService::search(title, QStringLiteral("tv"), series_.tmdbId.value_or(QString()));
    // Without a match the header keeps showing the provider's data.
    if (info && self && !disposed_)
        setImdb(std::move(info));
}

QCoro::Task<> SeriesDetailScreenState::_refreshWatched()
{
    QPointer<SeriesDetailScreenState> self(this);
    QSet<QString> urls;
    try {
        urls = co_await WatchHistory::watchedUrls();
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kHistory, QStringLiteral("watched marks unavailable: ") + QString::fromUtf8(e.what()));
        // A failed read leaves the earlier marks standing instead of clearing them.
        co_return;
    }
    if (!self || disposed_)
        co_return;
    watchedUrls_ = urls;
    refreshRows();
}

QCoro::Task<> SeriesDetailScreenState::_checkDownloaded(QString url)
{
    QPointer<SeriesDetailScreenState> self(this);
    const bool saved = co_await DownloadService::isDownloaded(url);
    if (!self || disposed_)
        co_return;
    // Both entries must be settled before refreshRows: with no answer in marks_ and the url gone
    // from checking_, it would start the same check again.
    checking_.remove(url);
    marks_.downloaded.insert(url, saved);
    refreshRows();
}

QCoro::Task<> SeriesDetailScreenState::_play(int index)
{
    QPointer<SeriesDetailScreenState> self(this);
    // Taken before the wait, so choosing another season while the history loads changes neither
    // the episode nor the playlist.
    const QList<Episode> season = selectedEpisodes();
    if (index < 0 || index >= season.size())
        co_return;
    const QString url = _epUrl(season.at(index));
    qint64 startMs = 0;
    try {
        const QList<WatchItem> history = co_await WatchHistory::getHistory();
        for (const WatchItem& w : history) {
            if (w.url != url)
                continue;
            // A finished episode, or one stopped at or before kResumeAfterMs, starts from 0. The
            // loop ends at the first entry for this url, so later ones do not count.
            if (!w.completed && w.positionMs > kResumeAfterMs)
                startMs = w.positionMs;
            break;
        }
    } catch (const std::exception& e) {
        // An unreadable history only costs the resume position.
        AppLog::d(log_tag::kHistory, QStringLiteral("resume unavailable: ") + QString::fromUtf8(e.what()));
    }
    if (!self || disposed_)
        co_return;
    PlayerRequest request;
    const QString prefix = series_.name + QStringLiteral(" - ");
    request.title = prefix + episodeTitle(season.at(index));
    request.url = url;
    request.icon = series_.cover;
    // The playlist below is built from the same list in the same order, so the row index is also
    // the playlist index.
    request.startIndex = int(index);
    request.startPositionMs = startMs;
    request.seriesId = series_.seriesId;
    for (const Episode& e : season)
        request.playlist.append(PlayerItem{prefix + episodeTitle(e), _epUrl(e), series_.cover, series_.seriesId});
    co_await player_launch::open(std::move(request));
    if (!self || disposed_)
        co_return;
    // Playing may have added to the history, so the watched marks are read again once the player
    // call has finished.
    co_await _refreshWatched();
}

QCoro::Task<> SeriesDetailScreenState::downloadEpisode(Episode episode)
{
    QPointer<SeriesDetailScreenState> self(this);
    const bool accepted = co_await episode_recording::acceptNotice();
    // Declining the notice ends it here, as does closing the page while the notice is open.
    if (!accepted || !self || disposed_)
        co_return;
    co_await episode_recording::start(recordingOf(episode), QPointer<QObject>(this), markRecording());
}

episode_recording::Request SeriesDetailScreenState::recordingOf(const Episode& episode) const
{
    // The recording is named with the cleaned series name, while the player's title uses the name
    // as it came.
    return {episode.id, _epUrl(episode), series_.cover,
            RuntimeConfig::cleanName(series_.name) + QStringLiteral(" - ") + episodeTitle(episode)};
}

episode_recording::Mark SeriesDetailScreenState::markRecording()
{
    QPointer<SeriesDetailScreenState> self(this);
    // The recording can report after the page has closed, so the callback holds a QPointer instead
    // of this and checks both conditions on each call.
    return [self](const QString& url, bool recording) {
        if (!self || self->disposed_)
            return;
        self->marks_.mark(url, recording);
        self->refreshRows();
    };
}

QCoro::Task<> SeriesDetailScreenState::downloadSeason()
{
    QPointer<SeriesDetailScreenState> self(this);
    // Collected before the wait, so the season selected at the start is the one recorded even if
    // the selection changes.
    QList<episode_recording::Request> requests;
    for (const Episode& e : selectedEpisodes())
        requests << recordingOf(e);
    co_await episode_recording::startSeason(
        std::move(requests), QPointer<QObject>(this),
        [self](const QString& url) {
            // Reads the marks at the time of the call, so an episode that was saved or began
            // recording since the list was made is seen. A destroyed page answers true for
            // whatever url is asked.
            return !self || self->marks_.downloaded.value(url) || self->marks_.downloading.value(url);
        },
        markRecording());
}

QCoro::Task<> SeriesDetailScreenState::_showDownloadMenu(QString url)
{
    QPointer<SeriesDetailScreenState> self(this);
    co_await episode_recording::showMenu(url, QPointer<QObject>(this), [self, url] {
        if (!self || self->disposed_)
            return;
        self->marks_.cancelled(url);
        self->refreshRows();
    });
}

void SeriesDetailScreenState::onProgress(const DownloadProgress& event)
{
    // disposed_ is tested first, so a closed page no longer changes its marks. Events for which
    // apply returns false cost no rebuild.
    if (!disposed_ && marks_.apply(event))
        refreshRows();
}

QString SeriesDetailScreenState::title() const { return RuntimeConfig::cleanName(series_.name); }

QString SeriesDetailScreenState::imdbRating() const
{
    // A rating of 0 counts as none and gives an empty text, which filledStars takes as leave to
    // show the provider's stars.
    return imdb_ && imdb_->rating > 0 ? imdb_->ratingStr() : QString();
}

QString SeriesDetailScreenState::imdbVotes() const
{
    // Votes appear only beside a rating: 500 votes with a rating of 0 give an empty text.
    return imdb_ && imdb_->rating > 0 && imdb_->voteCount > 0 ? imdb_->votesStr() + QStringLiteral(" votes")
                                                              : QString();
}

int SeriesDetailScreenState::filledStars() const
{
    // -1 means no stars at all, either because the IMDb rating is shown instead or because the
    // provider's rating does not qualify. ratingText relies on this value, so the provider's text
    // and the stars appear together.
    if (!imdbRating().isEmpty() || !series_grid::showsStars(series_.rating))
        return -1;
    return series_grid::filledStars(series_.rating);
}

QString SeriesDetailScreenState::ratingText() const { return filledStars() >= 0 ? series_.rating : QString(); }

QString SeriesDetailScreenState::genres() const
{
    if (imdb_ && !imdb_->genres.isEmpty())
        return imdb_->genres.mid(0, 3).join(QStringLiteral(", "));
    return series_.genre;
}

QString SeriesDetailScreenState::year() const
{
    if (imdb_ && imdb_->year > 0)
        return imdb_->yearStr();
    return series_.releaseDate;
}

QString SeriesDetailScreenState::overview() const
{
    // The text is optional and may also be present but empty; both cases fall back to the
    // provider's plot.
    if (imdb_ && imdb_->overview && !imdb_->overview->isEmpty())
        return *imdb_->overview;
    return series_.plot;
}

QString SeriesDetailScreenState::director() const
{
    const QString name = imdb_ && !imdb_->director.isEmpty() ? imdb_->director : series_.director;
    // An empty name gives an empty text, so no label stands there without a name.
    return name.isEmpty() ? QString()
                          : app_strings::tr(QStringLiteral("detail.director"), {{QStringLiteral("name"), name}});
}

QString SeriesDetailScreenState::cast() const
{
    QString text = imdb_ ? imdb_->castSummary() : QString();
    // Covers both missing IMDb data and IMDb data with an empty cast summary. The prefix is added
    // last, so it does not appear alone.
    if (text.isEmpty())
        text = series_.cast;
    return text.isEmpty() ? QString() : QStringLiteral("Cast: ") + text;
}
