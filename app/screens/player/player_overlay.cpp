/*
 * Keeps the state behind the player's on-screen controls: their visibility, volume, scrubbing, the
 * next-episode card and the row of tiles. Input changes a field and then asks the host to redraw
 * one group of values; notify() turns such groups into the signals the view listens to. Position,
 * duration and playback state are read from the host when needed and not copied. start() creates
 * the timers and subscribes to the engine's subtitle text, so the host needs its engine by then;
 * before that, the timer methods do nothing. A single hide timer is shared by all input, which
 * either restarts it or holds it.
 */
#include "player_overlay.h"

#include "base/pref_keys.h"
#include "player_controls.h"
#include "player_item_state.h"
#include "player_queue.h"
#include "player_tracks.h"

#include "base/clock.h"
#include "base/detached.h"
#include "base/preferences.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"
#include "services/cast/cast_service.h"
#include "services/cast/dlna_service.h"
#include "services/provider/runtime_config.h"
#include "services/ui/window_service.h"

#include <QPointer>
#include <QTimer>

namespace {

// The id is what runTile() gets back when the tile is pressed, so the two must agree.
QVariantMap tile(const QString& id, const QString& icon, const QString& label, bool enabled = true)
{
    return {{"id", id}, {"icon", icon}, {"label", label}, {"enabled", enabled}};
}

} // namespace

PlayerOverlay::PlayerOverlay(PlayerOverlayHost& host, PlayerQueue& queue, const PlayerTracks& tracks,
                             const PlayerItemState& itemState, QObject* parent)
    : QObject(parent)
    , host_(host)
    , queue_(queue)
    , tracks_(tracks)
    , itemState_(itemState)
{
}

// Meant to run once: a second call would create more timers and connect the subtitle signal twice.
void PlayerOverlay::start()
{
    hideTimer_ = new ClockTimer(this);
    hideTimer_->setSingleShot(true);
    // The timer is single shot. When it runs out while playback is paused or the slider is held,
    // nothing rearms it here; the controls then stay until some later input starts a new delay.
    connect(hideTimer_, &ClockTimer::timeout, this, [this] {
        // Paused playback and a held slider keep the controls up.
        if (host_.isDisposed() || !controlsVisible_ || !host_.playing() || scrubbing_)
            return;
        controlsVisible_ = false;
        host_.redraw(Controls);
    });
    volumeOverlayTimer_ = new ClockTimer(this);
    volumeOverlayTimer_->setSingleShot(true);
    connect(volumeOverlayTimer_, &ClockTimer::timeout, this, [this] {
        volumeOverlayVisible_ = false;
        host_.redraw(Controls);
    });
    connect(host_.engine(), &MpvEngine::subTextChanged, this, [this](const QString& text) {
        subtitleText_ = text;
        host_.redraw(Playback);
    });
    _autoHideControls();
}

void PlayerOverlay::stopTimers()
{
    // Either pointer is null when the screen closes before start() has run.
    for (ClockTimer* t : {hideTimer_, volumeOverlayTimer_})
        if (t)
            t->stop();
}

void PlayerOverlay::notify(Changes what)
{
    // The groups are independent bits, so one call can emit several signals.
    if (what & Playback)
        Q_EMIT playbackChanged();
    if (what & Item)
        Q_EMIT itemChanged();
    if (what & Controls)
        Q_EMIT controlsChanged();
}

void PlayerOverlay::onPosition()
{
    const bool shown = showNextEpisodeCard();
    // Position updates can come far more often than the card changes. The last shown state and
    // second are remembered, so a countdown standing at 12 causes no redraw until it reaches 11. A
    // hidden card counts as -1.
    const int seconds = shown ? player_controls::secondsLeft(host_.positionMs(), host_.durationMs()) : -1;
    if (shown != nextCardShown_ || seconds != nextCardSeconds_) {
        nextCardShown_ = shown;
        nextCardSeconds_ = seconds;
        host_.redraw(Playback);
    }
}

void PlayerOverlay::setControlsVisible(bool visible)
{
    // Leaves the hide timer alone, so controls shown this way stay up unless a delay is already
    // running.
    controlsVisible_ = visible;
    host_.redraw(Controls);
}

// An error hides the controls without changing controlsVisible_, so their former state returns
// once the error is gone.
bool PlayerOverlay::controlsShown() const { return controlsVisible_ && !host_.hasError(); }

void PlayerOverlay::toggleControls()
{
    controlsVisible_ = !controlsVisible_;
    host_.redraw(Controls);
    // Hiding does not need to stop the timer, since its handler ignores controls that are already
    // hidden.
    if (controlsVisible_)
        _autoHideControls();
}

void PlayerOverlay::showControls()
{
    // Only a real change is redrawn, but the delay below starts again on every call, so repeated
    // input keeps the controls up.
    if (!controlsVisible_) {
        controlsVisible_ = true;
        host_.redraw(Controls);
    }
    _autoHideControls();
}

void PlayerOverlay::_autoHideControls()
{
    if (hideTimer_)
        hideTimer_->start(std::chrono::milliseconds(player_controls::kAutoHideMs));
}

void PlayerOverlay::holdControls()
{
    // With the timer stopped the controls stay up until releaseControls(), or any call that shows
    // them, starts a new delay.
    if (hideTimer_)
        hideTimer_->stop();
}

void PlayerOverlay::releaseControls() { _autoHideControls(); }

void PlayerOverlay::pointerHover()
{
    // Moving the pointer over shown controls does not postpone their hiding.
    if (!controlsVisible_)
        showControls();
}

void PlayerOverlay::focusBottomControls()
{
    showControls();
    // The request waits for the next turn of the event loop, so the view can react to the controls
    // appearing before it is asked to focus them. Using this object as context cancels the call if
    // it is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!host_.isDisposed())
            Q_EMIT bottomFocusRequested();
    });
}

void PlayerOverlay::restoreVolume(double volume)
{
    // Takes over a stored volume without saving it again or sending it to the engine. A stored 0
    // sets the unmute level to 100, so the first unmute is audible.
    volume_ = qBound(0.0, volume, 100.0);
    volumeBeforeMute_ = volume_ > 0 ? volume_ : 100.0;
}

void PlayerOverlay::applyEngineVolume()
{
    MpvEngine* engine = host_.engine();
    if (!engine)
        return;
    // While a cast device plays, the local engine stays silent whatever sets the volume.
    const double v = castingActive() ? 0 : volume_;
    // volume_ itself is not touched by casting. At 60 the engine gets 0 during a cast while the
    // label still shows 60, and the next call after the cast brings 60 back.
    async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kVolume), QString::number(v)));
}

void PlayerOverlay::setVolume(double volume)
{
    // The field is set first because both the redraw and applyEngineVolume() read it. Every change
    // is saved, including the 0 set by muting.
    volume_ = qBound(0.0, volume, 100.0);
    host_.redraw(Controls);
    applyEngineVolume();
    Preferences::setDouble(pref::kPlayerVolume, volume_);
}

void PlayerOverlay::nudgeVolume(double step)
{
    // setVolume() does the limiting, so 98 plus 5 ends at 100.
    setVolume(volume_ + step);
    showControls();
}

void PlayerOverlay::toggleMute()
{
    if (volume_ > 0) {
        // Must be remembered before setVolume(0) overwrites it: 60 becomes 0, and the next toggle
        // returns to 60. A volume dragged down to 0 does not update this level, so unmuting then
        // uses the older one.
        volumeBeforeMute_ = volume_;
        setVolume(0);
    } else {
        setVolume(volumeBeforeMute_ > 0 ? volumeBeforeMute_ : 100);
    }
    showControls();
}

void PlayerOverlay::wheelVolume(double verticalDelta) { nudgeVolume(verticalDelta >= 0 ? -5 : 5); }

void PlayerOverlay::volumeDragStart()
{
    if (host_.isDisposed())
        return;
    volumeOverlayVisible_ = true;
    host_.redraw(Controls);
}

void PlayerOverlay::volumeDragUpdate(double dy, double screenHeight)
{
    // Without a known height the movement cannot be scaled, and the division below would fail.
    if (screenHeight <= 0)
        return;
    // Half the screen height covers the whole range, and upward movement, being negative, makes it
    // louder: dy of -100 on a height of 1000 adds 20. It builds on the current volume, so dy has
    // to be the movement since the last call.
    setVolume(volume_ - dy / screenHeight * 200);
    // A timer left over from an earlier drag must not hide the overlay during this one;
    // volumeDragEnd() starts it again.
    if (volumeOverlayTimer_)
        volumeOverlayTimer_->stop();
}

void PlayerOverlay::volumeDragEnd()
{
    if (volumeOverlayTimer_)
        volumeOverlayTimer_->start(std::chrono::milliseconds(player_controls::kVolumeOverlayMs));
}

void PlayerOverlay::volumeSliderStart() { holdControls(); }

void PlayerOverlay::volumeSliderEnd() { showControls(); }

void PlayerOverlay::setCasting(bool casting)
{
    if (casting_ == casting)
        return;
    casting_ = casting;
    // casting_ is already set here, so the engine is silenced when a cast begins and gets volume_
    // back when no other cast remains.
    applyEngineVolume();
    host_.redraw(Controls);
}

// Any one of the three is enough, so clearing the flag does not unmute the engine while a session
// or device is still present.
bool PlayerOverlay::castingActive() const { return casting_ || CastService::session() || DlnaService::device(); }

bool PlayerOverlay::fullscreen() const { return WindowService::fullscreen(); }

void PlayerOverlay::toggleFullscreen() { async::detached(_toggleFullscreen()); }

QCoro::Task<void> PlayerOverlay::_toggleFullscreen()
{
    QPointer<PlayerOverlay> self(this);
    co_await WindowService::toggleFullscreen();
    // The window state is read live from the service, so it has to be announced once the switch is
    // done.
    if (self)
        self->host_.redraw(Controls);
}

void PlayerOverlay::seekBy(int seconds)
{
    // Widened before multiplying, so a large number of seconds cannot overflow int.
    host_.seekTo(host_.positionMs() + qint64(seconds) * 1000);
    showControls();
}

void PlayerOverlay::scrubStart(double value)
{
    holdControls();
    scrubbing_ = true;
    // The value is a fraction of the duration, from 0 to 1. While scrubbing, only the displayed
    // position follows it; the seek itself waits for scrubEnd().
    scrubValue_ = qBound(0.0, value, 1.0);
    host_.redraw(Playback);
}

void PlayerOverlay::scrubMove(double value)
{
    scrubValue_ = qBound(0.0, value, 1.0);
    host_.redraw(Playback);
}

void PlayerOverlay::scrubEnd()
{
    // A release without a start must not seek to an old scrubValue_.
    if (!scrubbing_)
        return;
    // Cleared before the seek, so that code reading the slider or time from here on gets the real
    // position. Released at 0.25 of 3,600,000 ms, the seek goes to 900,000 ms.
    scrubbing_ = false;
    host_.seekTo(qRound64(scrubValue_ * double(host_.durationMs())));
    host_.redraw(Playback);
    _autoHideControls();
}

QCoro::Task<void> PlayerOverlay::runModal(std::function<QCoro::Task<void>()> action)
{
    QPointer<PlayerOverlay> self(this);
    modalOpen_ = true;
    host_.redraw(Controls);
    std::exception_ptr failure;
    try {
        // The action is passed as a function and called only here, so the flag is already up when
        // it starts.
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is held back until the flag is lowered, so success and failure share one way out,
    // and the flag is skipped if the overlay has been destroyed meanwhile.
    if (self) {
        modalOpen_ = false;
        host_.redraw(Controls);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void PlayerOverlay::runTile(const QString& id)
{
    if (id == QLatin1String("volume"))
        toggleMute();
    else if (id == QLatin1String("tracks"))
        host_.openTracks();
    else if (id == QLatin1String("next"))
        host_.playNext();
    else
        host_.openMenu(id);
}

void PlayerOverlay::dismissNextCard()
{
    queue_.dismissNext();
    // Recomputes the remembered card state now, instead of leaving the card up until the next
    // position update.
    onPosition();
    host_.redraw(Playback);
}

void PlayerOverlay::playNextFromCard()
{
    host_.playNext();
    showControls();
}

void PlayerOverlay::showMenuChoices(double speed, int sleepMinutesLeft, int displayMode)
{
    // Only mirrors choices made elsewhere for display. The engine is not told, unlike in
    // setDisplayMode(), and three changes cost one redraw.
    speed_ = speed;
    sleepMinutesLeft_ = sleepMinutesLeft;
    displayMode_ = displayMode;
    host_.redraw(Controls);
}

void PlayerOverlay::setSpeed(double speed)
{
    speed_ = speed;
    host_.redraw(Controls);
}

void PlayerOverlay::setSleepMinutesLeft(int minutes)
{
    sleepMinutesLeft_ = minutes;
    host_.redraw(Controls);
}

void PlayerOverlay::setSubtitleScale(double scale)
{
    subtitleScale_ = scale;
    host_.redraw(Controls);
}

void PlayerOverlay::setDisplayMode(int mode)
{
    // A repeated mode is dropped too, so its engine properties are not sent again.
    if (mode < player_controls::Normal || mode > player_controls::Aspect235 || mode == displayMode_)
        return;
    displayMode_ = mode;
    host_.redraw(Controls);
    MpvEngine* engine = host_.engine();
    if (!engine)
        return;
    for (const auto& [name, value] : player_controls::displayModeProperties(mode))
        async::detached(engine->setProperty(name, value));
}

QStringList PlayerOverlay::displayModeNames() const { return player_controls::displayModeNames(); }

void PlayerOverlay::setVideoWidth(int width)
{
    videoWidth_ = width;
    host_.redraw(Playback);
}

void PlayerOverlay::setVideoHeight(int height)
{
    videoHeight_ = height;
    host_.redraw(Playback);
}

QString PlayerOverlay::streamInfo() const
{
    return player_controls::streamInfo(videoWidth_, videoHeight_, tracks_.audioInfo());
}

double PlayerOverlay::sliderValue() const
{
    if (scrubbing_)
        return scrubValue_;
    const qint64 duration = host_.durationMs();
    // An unknown duration puts the slider at the start and avoids dividing by zero.
    if (duration < 1)
        return 0;
    return qBound(0.0, double(host_.positionMs()) / double(duration), 1.0);
}

qint64 PlayerOverlay::shownPositionMs() const
{
    // Uses the same formula as scrubEnd(), so the time shown during a drag is the one the seek
    // will go to.
    return scrubbing_ ? qRound64(scrubValue_ * double(host_.durationMs())) : host_.positionMs();
}

QString PlayerOverlay::timeText() const
{
    return player_controls::formatDuration(shownPositionMs()) + QStringLiteral(" / ") +
           player_controls::formatDuration(host_.durationMs());
}

QString PlayerOverlay::speedLabel() const { return player_controls::speedLabel(speed_); }

QString PlayerOverlay::volumeLabel() const { return player_controls::volumeLabel(volume_); }

QString PlayerOverlay::volumeIcon() const { return player_controls::volumeIcon(volume_); }

QVariantList PlayerOverlay::bottomTiles() const
{
    // The episode, autoplay and next tiles make sense only with more than one item. The list is
    // built anew on each call, so labels and progress are current at that moment.
    const bool queue = queue_.items().size() > 1;
    QVariantList tiles{tile(QStringLiteral("volume"), volumeIcon(), volumeLabel())};
    if (queue)
        tiles << tile(QStringLiteral("episodes"), QStringLiteral("list"), QStringLiteral("Episodes"));
    if (!host_.currentIsLive() && !host_.currentIsLocalFile()) {
        const QString label =
            player_controls::recordLabel({itemState_.downloadActive(), itemState_.downloadSaved(),
                                          itemState_.downloadPaused(), itemState_.downloadProgress()});
        QVariantMap record = tile(QStringLiteral("record"), QStringLiteral("record"), label);
        record.insert(QStringLiteral("transferRunning"), itemState_.downloadActive());
        record.insert(QStringLiteral("progress"), itemState_.downloadProgress());
        tiles << record;
    }
    tiles << tile(QStringLiteral("tracks"), QStringLiteral("subtitles"), QStringLiteral("Audio & Subtitles"))
          << tile(QStringLiteral("speed"), QStringLiteral("speed"), QStringLiteral("Speed"))
          << tile(QStringLiteral("fit"), QStringLiteral("fit"), QStringLiteral("Fit"))
          << tile(QStringLiteral("sleep"), QStringLiteral("sleep"), player_controls::sleepLabel(sleepMinutesLeft_));
    if (queue)
        tiles << tile(QStringLiteral("autoplay"), QStringLiteral("autoplay"),
                      host_.autoplayNext() ? QStringLiteral("Auto On") : QStringLiteral("Auto Off"));
    if (queue && host_.nextEnabled())
        tiles << tile(QStringLiteral("next"), QStringLiteral("next"), QStringLiteral("Next"));
    return tiles;
}

QString PlayerOverlay::bottomFocusTile() const
{
    // This must stay the same condition as for the record tile in bottomTiles(), or focus would be
    // sent to a tile that is not there. "tracks" is the fallback because it is always in the row.
    return !host_.currentIsLive() && !host_.currentIsLocalFile() ? QStringLiteral("record") : QStringLiteral("tracks");
}

bool PlayerOverlay::showNextEpisodeCard() const
{
    return player_controls::showNextCard(
        {host_.hasEpisodeQueue(), host_.nextEnabled(), queue_.nextDismissed(), host_.positionMs(), host_.durationMs()});
}

QString PlayerOverlay::nextCardHeading() const
{
    return player_controls::nextCardHeading(host_.autoplayNext(),
                                            player_controls::secondsLeft(host_.positionMs(), host_.durationMs()));
}

QString PlayerOverlay::_nextEpisodeTitle() const { return queue_.nextTitle(); }

QString PlayerOverlay::nextEpisodeTitle() const { return RuntimeConfig::cleanName(_nextEpisodeTitle()); }
