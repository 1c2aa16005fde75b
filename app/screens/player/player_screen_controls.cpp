// The controls side of the player's state: visibility, volume, full screen, the bottom row and
// what the overlays show.
#include "base/pref_keys.h"
#include "player_controls.h"
#include "player_item_state.h"
#include "player_queue.h"
#include "player_remote.h"
#include "player_resume.h"
#include "player_screen.h"
#include "player_tracks.h"

#include "base/clock.h"
#include "base/detached.h"
#include "base/preferences.h"
#include "player/mpv_names.h"
#include "services/cast/cast_service.h"
#include "services/provider/runtime_config.h"
#include "services/ui/window_service.h"

#include <QPointer>
#include <QTimer>

namespace {

constexpr auto kEpgTick = std::chrono::seconds(1);

QVariantMap tile(const QString& id, const QString& icon, const QString& label, bool enabled = true)
{
    return {{"id", id}, {"icon", icon}, {"label", label}, {"enabled", enabled}};
}

} // namespace

void PlayerScreenState::startControlTimers()
{
    hideTimer_ = new ClockTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &ClockTimer::timeout, this, [this] {
        // Paused playback and a held slider keep the controls up.
        if (disposed_ || !controlsVisible_ || !playing_ || scrubbing_)
            return;
        controlsVisible_ = false;
        redraw(Controls);
    });
    volumeOverlayTimer_ = new ClockTimer(this);
    volumeOverlayTimer_->setSingleShot(true);
    connect(volumeOverlayTimer_, &ClockTimer::timeout, this, [this] {
        volumeOverlayVisible_ = false;
        redraw(Controls);
    });
    // The programme box keeps its now, next and progress current while it shows, also when the
    // position stands still (paused, stalled).
    epgTick_ = new ClockTimer(this);
    epgTick_->setInterval(kEpgTick);
    connect(epgTick_, &ClockTimer::timeout, this, [this] {
        if (controlsShown() && !programmeBox().isEmpty())
            redraw(Item);
    });
    epgTick_->start();
    connect(player_.get(), &MpvEngine::subTextChanged, this, [this](const QString& text) {
        subtitleText_ = text;
        redraw(Playback);
    });
    _autoHideControls();
}

void PlayerScreenState::controlsOnPosition()
{
    const bool shown = showNextEpisodeCard();
    const int seconds = shown ? player_controls::secondsLeft(positionMs_, durationMs_) : -1;
    if (shown != nextCardShown_ || seconds != nextCardSeconds_) {
        nextCardShown_ = shown;
        nextCardSeconds_ = seconds;
        redraw(Playback);
    }
}

void PlayerScreenState::setControlsVisible(bool visible)
{
    controlsVisible_ = visible;
    redraw(Controls);
}

bool PlayerScreenState::prevEnabled() const { return queue_->hasPrevious(); }

bool PlayerScreenState::nextEnabled() const { return queue_->hasNext(); }

void PlayerScreenState::toggleControls()
{
    controlsVisible_ = !controlsVisible_;
    redraw(Controls);
    if (controlsVisible_)
        _autoHideControls();
}

void PlayerScreenState::showControls()
{
    if (!controlsVisible_) {
        controlsVisible_ = true;
        redraw(Controls);
    }
    _autoHideControls();
}

void PlayerScreenState::_autoHideControls()
{
    if (hideTimer_)
        hideTimer_->start(std::chrono::milliseconds(player_controls::kAutoHideMs));
}

void PlayerScreenState::pointerHover()
{
    // Moving the pointer over shown controls does not postpone their hiding.
    if (!controlsVisible_)
        showControls();
}

void PlayerScreenState::focusBottomControls()
{
    showControls();
    QTimer::singleShot(0, this, [this] {
        if (!disposed_)
            Q_EMIT bottomFocusRequested();
    });
}

void PlayerScreenState::applyEngineVolume()
{
    if (!player_)
        return;
    // While a cast device plays, the local engine stays silent whatever sets the volume.
    const double v = castingActive() ? 0 : volume_;
    async::detached(player_->setProperty(QString::fromUtf8(mpv_names::kVolume), QString::number(v)));
}

void PlayerScreenState::setVolume(double volume)
{
    volume_ = qBound(0.0, volume, 100.0);
    redraw(Controls);
    applyEngineVolume();
    Preferences::setDouble(pref::kPlayerVolume, volume_);
}

void PlayerScreenState::nudgeVolume(double step)
{
    setVolume(volume_ + step);
    showControls();
}

void PlayerScreenState::toggleMute()
{
    if (volume_ > 0) {
        volumeBeforeMute_ = volume_;
        setVolume(0);
    } else {
        setVolume(volumeBeforeMute_ > 0 ? volumeBeforeMute_ : 100);
    }
    showControls();
}

void PlayerScreenState::wheelVolume(double verticalDelta) { nudgeVolume(verticalDelta >= 0 ? -5 : 5); }

void PlayerScreenState::volumeDragStart()
{
    if (disposed_)
        return;
    volumeOverlayVisible_ = true;
    redraw(Controls);
}

void PlayerScreenState::volumeDragUpdate(double dy, double screenHeight)
{
    if (screenHeight <= 0)
        return;
    setVolume(volume_ - dy / screenHeight * 200);
    if (volumeOverlayTimer_)
        volumeOverlayTimer_->stop();
}

void PlayerScreenState::volumeDragEnd()
{
    if (volumeOverlayTimer_)
        volumeOverlayTimer_->start(std::chrono::milliseconds(player_controls::kVolumeOverlayMs));
}

void PlayerScreenState::volumeSliderStart()
{
    if (hideTimer_)
        hideTimer_->stop();
}

void PlayerScreenState::volumeSliderEnd() { showControls(); }

void PlayerScreenState::setCasting(bool casting)
{
    if (casting_ == casting)
        return;
    casting_ = casting;
    applyEngineVolume();
    redraw(Controls);
}

bool PlayerScreenState::castingActive() const { return casting_ || CastService::session() || DlnaService::device(); }

bool PlayerScreenState::fullscreen() const { return WindowService::fullscreen(); }

void PlayerScreenState::toggleFullscreen() { async::detached(_toggleFullscreen()); }

QCoro::Task<void> PlayerScreenState::_toggleFullscreen()
{
    QPointer<PlayerScreenState> self(this);
    co_await WindowService::toggleFullscreen();
    if (self)
        self->redraw(Controls);
}

QCoro::Task<void> PlayerScreenState::_restoreSystemUI()
{
    co_return; // orientation and system overlays do not exist on a desktop
}

void PlayerScreenState::togglePlayPauseEverywhere()
{
    if (!opened_ || disposed_ || !player_)
        return;
    const bool wasPlaying = !player_->paused();
    async::detached(player_->command({QStringLiteral("cycle"), QStringLiteral("pause")}));
    remote_->mirrorPlayPause(wasPlaying);
}

void PlayerScreenState::seekBy(int seconds)
{
    seekTo(positionMs_ + qint64(seconds) * 1000);
    showControls();
}

void PlayerScreenState::scrubStart(double value)
{
    if (hideTimer_)
        hideTimer_->stop();
    scrubbing_ = true;
    scrubValue_ = qBound(0.0, value, 1.0);
    redraw(Playback);
}

void PlayerScreenState::scrubMove(double value)
{
    scrubValue_ = qBound(0.0, value, 1.0);
    redraw(Playback);
}

void PlayerScreenState::scrubEnd()
{
    if (!scrubbing_)
        return;
    scrubbing_ = false;
    seekTo(qRound64(scrubValue_ * double(durationMs_)));
    redraw(Playback);
    _autoHideControls();
}

QCoro::Task<void> PlayerScreenState::runModal(std::function<QCoro::Task<void>()> action)
{
    QPointer<PlayerScreenState> self(this);
    modalOpen_ = true;
    redraw(Controls);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        modalOpen_ = false;
        redraw(Controls);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void PlayerScreenState::requestPop() { exitPlayer(); }

void PlayerScreenState::runTile(const QString& id)
{
    if (id == QLatin1String("volume"))
        toggleMute();
    else if (id == QLatin1String("tracks"))
        openTracks();
    else if (id == QLatin1String("next"))
        playNext();
    else
        openMenu(id);
}

void PlayerScreenState::dismissNextCard()
{
    queue_->dismissNext();
    controlsOnPosition();
    redraw(Playback);
}

void PlayerScreenState::playNextFromCard()
{
    playNext();
    showControls();
}

void PlayerScreenState::setSpeed(double speed)
{
    speed_ = speed;
    redraw(Controls);
}

void PlayerScreenState::setSleepMinutesLeft(int minutes)
{
    sleepMinutesLeft_ = minutes;
    redraw(Controls);
}

void PlayerScreenState::setSubtitleScale(double scale)
{
    subtitleScale_ = scale;
    redraw(Controls);
}

void PlayerScreenState::setDisplayMode(int mode)
{
    if (mode < player_controls::Normal || mode > player_controls::Aspect235 || mode == displayMode_)
        return;
    displayMode_ = mode;
    redraw(Controls);
    if (!player_)
        return;
    for (const auto& [name, value] : player_controls::displayModeProperties(mode))
        async::detached(player_->setProperty(name, value));
}

QStringList PlayerScreenState::displayModeNames() const { return player_controls::displayModeNames(); }

bool PlayerScreenState::currentIsLocalFile() const
{
    const QString url = currentItem().url;
    return url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("file://"));
}

bool PlayerScreenState::hasEpisodeQueue() const { return !currentIsLive() && queue_->items().size() >= 2; }

bool PlayerScreenState::channelButtons() const { return currentIsLive() && queue_->items().size() > 1; }

QString PlayerScreenState::displayTitle() const { return dedupeTitle(RuntimeConfig::cleanName(currentTitle())); }

QString PlayerScreenState::streamInfo() const
{
    return player_controls::streamInfo(videoWidth_, videoHeight_, tracks_->audioInfo());
}

double PlayerScreenState::sliderValue() const
{
    if (scrubbing_)
        return scrubValue_;
    if (durationMs_ < 1)
        return 0;
    return qBound(0.0, double(positionMs_) / double(durationMs_), 1.0);
}

qint64 PlayerScreenState::shownPositionMs() const
{
    return scrubbing_ ? qRound64(scrubValue_ * double(durationMs_)) : positionMs_;
}

QString PlayerScreenState::timeText() const
{
    return player_controls::formatDuration(shownPositionMs()) + QStringLiteral(" / ") +
           player_controls::formatDuration(durationMs_);
}

QString PlayerScreenState::speedLabel() const { return player_controls::speedLabel(speed_); }

QCoro::Task<void> PlayerScreenState::_loadEpg()
{
    if (epgRequested_ || !service_ || !liveStreamId_)
        co_return;
    epgRequested_ = true;
    auto service = service_;
    QPointer<PlayerScreenState> self(this);
    QList<EpgProgram> list;
    try {
        list = co_await service->getShortEpg(*liveStreamId_, 2);
    } catch (...) {
        co_return;
    }
    if (!self || disposed_ || list.isEmpty())
        co_return;
    epg_ = list;
    redraw(Item);
}

QString PlayerScreenState::liveTitle() const { return epg_ && !epg_->isEmpty() ? epg_->first().title : QString(); }

QVariantMap PlayerScreenState::programmeBox() const
{
    if (!epg_ || epg_->isEmpty())
        return {};
    const QDateTime now = Clock::now();
    QVariantMap box;
    for (const EpgProgram& p : *epg_) {
        if (!box.contains(QStringLiteral("nowTitle")) && p.isNow(now)) {
            box.insert(QStringLiteral("nowTitle"), p.title);
            box.insert(QStringLiteral("nowRange"), p.timeRange());
            box.insert(QStringLiteral("nowProgress"), qBound(0.0, p.progress(now), 1.0));
        } else if (!box.contains(QStringLiteral("nextTitle")) && !p.isNow(now) && !p.isPast(now)) {
            box.insert(QStringLiteral("nextTitle"), p.title);
            box.insert(QStringLiteral("nextAt"), QStringLiteral("at ") + p.start.toString(QStringLiteral("HH:mm")));
        }
    }
    return box;
}

QString PlayerScreenState::volumeLabel() const { return player_controls::volumeLabel(volume_); }

QString PlayerScreenState::volumeIcon() const { return player_controls::volumeIcon(volume_); }

QVariantList PlayerScreenState::bottomTiles() const
{
    const bool queue = queue_->items().size() > 1;
    QVariantList tiles{tile(QStringLiteral("volume"), volumeIcon(), volumeLabel())};
    if (queue)
        tiles << tile(QStringLiteral("episodes"), QStringLiteral("list"), QStringLiteral("Episodes"));
    if (!currentIsLive() && !currentIsLocalFile()) {
        const QString label =
            player_controls::recordLabel({itemState_->downloadActive(), itemState_->downloadSaved(),
                                          itemState_->downloadPaused(), itemState_->downloadProgress()});
        QVariantMap record = tile(QStringLiteral("record"), QStringLiteral("record"), label);
        record.insert(QStringLiteral("transferRunning"), itemState_->downloadActive());
        record.insert(QStringLiteral("progress"), itemState_->downloadProgress());
        tiles << record;
    }
    tiles << tile(QStringLiteral("tracks"), QStringLiteral("subtitles"), QStringLiteral("Audio & Subtitles"))
          << tile(QStringLiteral("speed"), QStringLiteral("speed"), QStringLiteral("Speed"))
          << tile(QStringLiteral("fit"), QStringLiteral("fit"), QStringLiteral("Fit"))
          << tile(QStringLiteral("sleep"), QStringLiteral("sleep"), player_controls::sleepLabel(sleepMinutesLeft_));
    if (queue)
        tiles << tile(QStringLiteral("autoplay"), QStringLiteral("autoplay"),
                      autoplayNext_ ? QStringLiteral("Auto On") : QStringLiteral("Auto Off"));
    if (queue && nextEnabled())
        tiles << tile(QStringLiteral("next"), QStringLiteral("next"), QStringLiteral("Next"));
    return tiles;
}

QString PlayerScreenState::bottomFocusTile() const
{
    return !currentIsLive() && !currentIsLocalFile() ? QStringLiteral("record") : QStringLiteral("tracks");
}

bool PlayerScreenState::showNextEpisodeCard() const
{
    return player_controls::showNextCard(
        {hasEpisodeQueue(), nextEnabled(), queue_->nextDismissed(), positionMs_, durationMs_});
}

QString PlayerScreenState::nextCardHeading() const
{
    return player_controls::nextCardHeading(autoplayNext_, player_controls::secondsLeft(positionMs_, durationMs_));
}

QString PlayerScreenState::_nextEpisodeTitle() const { return queue_->nextTitle(); }

QString PlayerScreenState::nextEpisodeTitle() const { return RuntimeConfig::cleanName(_nextEpisodeTitle()); }
