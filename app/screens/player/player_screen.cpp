/*
 * Runs one player screen from opening to close and joins the engine to the parts that queue,
 * resume, recover, draw controls and cast. initState() creates the engine, subscribes to it and
 * starts _play(); each queue move then saves the item left and calls _play() again. Engine events
 * update the playing, loading, position and error state, and redraw() announces the change.
 * leave() saves and asks for the pop, while dispose() cuts the connections and gives the engine
 * up. After a wait a coroutine may find the screen destroyed, disposed or on a newer item, so
 * these states are tested before work goes on.
 */
#include "player_screen.h"

#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "player_item_state.h"
#include "player_menu.h"
#include "player_pip.h"
#include "player_queue.h"
#include "player_recovery.h"
#include "player_remote.h"
#include "player_resume.h"
#include "player_tracks.h"
#include "services/user/autoplay_setting.h"
#include "services/user/stored_url.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/preferences.h"
#include "base/quit_work.h"
#include "platform/wake_lock.h"
#include "player/mpv_names.h"
#include "services/cast/cast_service.h"
#include "services/downloads/download_service.h"
#include "services/enrichment/language_probe.h"
#include "services/ui/navigator.h"
#include "services/ui/notification_service.h"
#include "services/ui/pip_service.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

#include <QGuiApplication>
#include <QTimer>

using namespace mpv_names;

namespace {

// How long after the last forward move a buffering report may first show "Loading...", so short
// stalls do not flash it.
constexpr qint64 kOverlayAfterMs = 1200;
// Position reports redraw the playback state only when more than this has passed since the last
// such redraw.
constexpr qint64 kUiTickMs = 750;

// The stored URL carries no password: every stored playlist is asked, since a channel played
// from the home page has no service and one of a merged list belongs to another account. When
// the playlists cannot be read nothing is stored, rather than the URL in the clear.
QCoro::Task<> storeLastLiveChannel(QString url, QString name)
{
    QList<stored_url::Account> accounts;
    try {
        accounts = co_await stored_url::accounts();
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("last channel not stored: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    Preferences::setString(pref::kLastLiveUrl, stored_url::toStored(url, accounts));
    Preferences::setString(pref::kLastLiveName, name);
}

// Waits for the task and swallows its failure, for history writes and reminders that must not stop
// a close.
QCoro::Task<void> ignoringFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QList<QPointer<PlayerScreenState>>& openPlayers()
{
    // Allocated once and never deleted, so a player destroyed late in the process's exit can still
    // remove itself from the list.
    static auto* list = new QList<QPointer<PlayerScreenState>>;
    return *list;
}

} // namespace

// The parts take references to one another, so each must be built after those it is given: the
// queue first, then resume, then recovery. C++ initialises members in the order the class declares
// them and not in the order written here, so a change of order belongs in the class.
PlayerScreenState::PlayerScreenState(QObject* parent)
    : QObject(parent)
    , queue_(new PlayerQueue(this))
    , resume_(std::make_unique<PlayerResume>(*this, *this, *queue_))
    , recovery_(std::make_unique<PlayerRecovery>(*this, *this, *queue_, *resume_))
    , tracks_(new PlayerTracks(*this, *queue_))
    , itemState_(new PlayerItemState(this))
    , menu_(new PlayerMenu(*this, *queue_, *itemState_, *tracks_, this))
    , overlay_(new PlayerOverlay(*this, *queue_, *tracks_, *itemState_, this))
    , remote_(std::make_unique<PlayerRemote>(*this))
{
    // The controls' tiles open the sheets and menus; what the menus chose shows on the tiles.
    connect(this, &PlayerScreenState::tracksRequested, menu_, &PlayerMenu::showAudioSubtitles);
    connect(this, &PlayerScreenState::menuRequested, this, &PlayerScreenState::runMenu);
    connect(tracks_, &PlayerTracks::audioInfoChanged, this, [this] { redraw(Playback); }); // the stream line
    connect(this, &PlayerScreenState::castPickerRequested, this, &PlayerScreenState::showCastPicker);
    connect(this, &PlayerScreenState::pipRequested, this, &PlayerScreenState::enterMiniPlayer);
    remote_->holdControls = [this] { overlay_->holdControls(); };
    remote_->releaseControls = [this] { overlay_->releaseControls(); };
    connect(menu_, &PlayerMenu::changed, this, &PlayerScreenState::syncFromMenu);
    // The leaving signal has to come before the move: onLeaving() saves the old item's position,
    // which _play(), started by onMoved(), sets to zero.
    connect(queue_, &PlayerQueue::leaving, this, &PlayerScreenState::onLeaving);
    connect(queue_, &PlayerQueue::moved, this, &PlayerScreenState::onMoved);
    connect(itemState_, &PlayerItemState::changed, this, [this] { redraw(Controls); }); // the record tile
}

void PlayerScreenState::syncFromMenu()
{
    // Remaining seconds are rounded up to minutes, so 61 s shows 2 and 60 s shows 1. The tile gets
    // -1 when no sleep timer is set.
    overlay_->showMenuChoices(menu_->speed(), menu_->sleepMinutes() > 0 ? (menu_->sleepRemainingSec() + 59) / 60 : -1,
                              menu_->displayMode());
}

PlayerScreenState::~PlayerScreenState()
{
    // Covers a screen destroyed without a regular close. One that was never opened has nothing to
    // undo.
    if (opened_ && !disposed_)
        dispose();
}

// Maps a tile's name to its menu action; an unknown name does nothing.
void PlayerScreenState::runMenu(const QString& name)
{
    if (name == QLatin1String("episodes"))
        menu_->showPlaylist();
    else if (name == QLatin1String("record"))
        menu_->saveForLater();
    else if (name == QLatin1String("speed"))
        menu_->cycleSpeed();
    else if (name == QLatin1String("fit"))
        menu_->cycleAspect();
    else if (name == QLatin1String("sleep"))
        menu_->showSleepTimerDialog();
    else if (name == QLatin1String("autoplay"))
        menu_->toggleAutoplay();
    else if (name == QLatin1String("favorite"))
        menu_->togglePlayerFavorite();
    else if (name == QLatin1String("externalDisplay"))
        menu_->playOnExternalDisplay();
}

std::unique_ptr<MpvEngine> PlayerScreenState::_createPlayer() { return std::make_unique<MpvEngine>(); }

// Announces the parts named by the flags, which may be combined. After dispose() it is silent, so
// late callbacks may call it without a test of their own.
void PlayerScreenState::redraw(Changes what)
{
    if (disposed_)
        return;
    if (what & Playback)
        Q_EMIT playbackChanged();
    if (what & Item)
        Q_EMIT itemChanged();
    if (what & Controls)
        Q_EMIT controlsChanged();
    overlay_->notify(what); // its properties read the playback and the item too
}

void PlayerScreenState::initState()
{
    if (opened_)
        return;
    opened_ = true;
    QPointer<PlayerScreenState> self(this);
    // Lets closeOpenPlayersForQuit() find this player; dispose() takes it out again.
    openPlayers().append(self);
    async::detached(LanguageProbe::cancelActive());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &PlayerScreenState::didChangeAppLifecycleState);
    remote_->install();
    // Runs in a later turn of the event loop, after the rest of this method has set the item. With
    // `this` as context it is dropped if the screen ends first.
    QTimer::singleShot(0, this, [this] { pushRemoteState(); });

    // Without a playlist the single inputs become a queue of one item, so the rest of the code can
    // always ask the queue.
    queue_->start(playlist_.isEmpty() ? QList<PlayerItem>{PlayerItem{title_, url_, icon_, seriesId_}} : playlist_,
                  startIndex_);
    resume_->start(startPositionMs_);
    redraw(Everything); // the queue's item replaces the inputs' one

    // The catalogue's id, as the favourite button stores it (not the number in the URL).
    if (const auto target = PlayerMenu::favoriteTarget(*queue_, *this))
        async::detached(itemState_->checkFavorite(target->id, target->kind));
    async::detached(itemState_->checkDownload(currentItem().url));
    async::detached(_loadPlayerSettings());
    downloadSub_ = connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                           [this](const DownloadProgress& event) {
                               if (queue_->hasCurrent())
                                   itemState_->onDownloadEvent(event, queue_->current().url);
                           });

    // Must exist before subscribe() and _play(), which both use it without a null test.
    player_ = _createPlayer();
    wakeLock_ = new WakeLock(this);
    Q_EMIT engineChanged();
    QTimer::singleShot(0, this, [this] { Q_EMIT focusRequested(); });

    async::detached(_applyMpvOptions());
    subscribe();

    // Returns at the first wait inside _play(), so the timers and settings below start while the
    // item is still opening.
    async::detached(_play(currentItem().url));
    startControlTimers();
    async::detached(_loadEpg());
    async::detached(_loadAutoplaySetting());
    // Every pop request (the back key, the phone's "back") goes through leave().
    if (auto* nav = UiHost::navigator(); nav && screen_)
        nav->setPopGuard(screen_, [self] {
            if (self)
                self->requestPop();
        });
}

void PlayerScreenState::subscribe()
{
    // The connections are kept because the engine can live on in the mini player after this screen
    // closes: dispose() must cut them before it hands the engine over.
    auto* e = player_.get();
    engineSubs_ << connect(e, &MpvEngine::playingChanged, this, &PlayerScreenState::onPlaying);
    engineSubs_ << connect(e, &MpvEngine::bufferingChanged, this, &PlayerScreenState::onBuffering);
    // Buffering often ends (paused-for-cache "no") before frames flow (core-idle "no"), and then
    // no buffering event follows: the "playing again after buffering" rule is checked here too.
    engineSubs_ << connect(e, &MpvEngine::producingFramesChanged, this, [this](bool producing) {
        if (producing && !player_->buffering())
            recovery_->onFramesFlowing();
    });
    recovery_->startFreezeCheck();
    logSub_ = connect(e, &MpvEngine::logMessage, this,
                      [this](const QString& prefix, const QString& level, const QString& text) {
                          recovery_->onLogMessage(prefix, level, text);
                      });
    engineSubs_ << connect(e, &MpvEngine::audioDevicesChanged, this,
                           [this](const QVariantList& devices) { recovery_->onAudioDevices(devices); });
    engineSubs_ << connect(e, &MpvEngine::positionChanged, this, &PlayerScreenState::onPosition);
    engineSubs_ << connect(e, &MpvEngine::durationChanged, this, &PlayerScreenState::onDuration);
    engineSubs_ << connect(e, &MpvEngine::errorOccurred, this, [this](const QString& text, qint64 file) {
        if (text.isEmpty())
            return;
        recovery_->onEngineError(text, file);
    });
    engineSubs_ << connect(e, &MpvEngine::fileFailed, this,
                           [this](qint64 file, const QString& reason) { recovery_->onFileFailed(file, reason); });
    engineSubs_ << connect(e, &MpvEngine::endOfFile, this, [this] { resume_->onEndOfFile(); });
    engineSubs_ << connect(e, &MpvEngine::videoWidthChanged, overlay_, &PlayerOverlay::setVideoWidth);
    engineSubs_ << connect(e, &MpvEngine::videoHeightChanged, overlay_, &PlayerOverlay::setVideoHeight);
    engineSubs_ << connect(e, &MpvEngine::tracksChanged, this, &PlayerScreenState::tracksReapplyWanted);
}

QCoro::Task<void> PlayerScreenState::_play(QString url)
{
    QPointer<PlayerScreenState> self(this);
    // Each call takes a new number, and a call that wakes up with an old one gives way. If item A
    // waits in stop() under number 1 and the user moves to B, number 2, A returns without opening
    // over B. `self` is tested first, because the other two tests read members of the screen.
    const quint64 generation = ++playGeneration_;
    auto gone = [&] { return !self || disposed_ || generation != playGeneration_; };
    AppLog::d(log_tag::kPlayer, QStringLiteral("play \"%1\" url=%2").arg(currentTitle(), AppLog::maskUrl(url)));
    loading_ = true;
    hasError_ = false;
    errorMessage_.clear();
    // A new item never inherits the old one's position or duration.
    positionMs_ = 0;
    durationMs_ = 0;
    progressSeen_ = false;
    // Zero makes the last progress look long past, so the first buffering report of a new item
    // shows "Loading..." without the 1.2 s delay.
    lastProgressAt_ = 0;
    redraw(Playback | Controls);
    tracks_->resetForItem();
    recovery_->resetForItem();

    const Source source = classify(url);
    const QString refusal = refusalOf(url, source);
    co_await player_->stop();
    if (gone())
        co_return;
    co_await _applyMpvOptions();
    if (gone())
        co_return;
    // Reported only after the stop, so the previous item does not play on behind the error panel.
    if (!refusal.isEmpty()) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("refused to open %1").arg(AppLog::maskUrl(url)));
        showError(refusal);
        co_return;
    }
    auto opened = co_await openInEngine(url);
    if (gone())
        co_return;
    // A failed reply is only logged here. Errors for the viewer come through the engine's error
    // and file events, which go to the recovery part.
    if (!opened.ok())
        AppLog::d(log_tag::kPlayer, QStringLiteral("open failed: ") + AppLog::maskUrl(opened.message));
    if (const double volume = overlay_->volume(); volume != 100) {
        co_await player_->setProperty(QString::fromUtf8(kVolume), QString::number(volume));
        if (gone())
            co_return;
    }
    // Comes after the user's volume was set above, so that the 0 is the last value the engine
    // gets.
    if (overlay_->castingActive()) // the picture plays on the TV: the engine stays silent
        async::detached(player_->setProperty(QString::fromUtf8(kVolume), QStringLiteral("0")));
    if (PlayerRemote::castingActive())
        async::detached(remote_->mirrorItemChange());
    if (url.contains(QLatin1String("/live/")))
        async::detached(storeLastLiveChannel(url, currentTitle()));
}

void PlayerScreenState::showError(const QString& message)
{
    // The error panel ends the attempt, so a watchdog left running must not start a reconnect
    // behind it.
    recovery_->cancelStallWatchdog();
    loading_ = false;
    hasError_ = true;
    errorMessage_ = message;
    redraw(Playback | Controls);
}

void PlayerScreenState::retry()
{
    if (!isOpen() || !queue_->hasCurrent())
        return;
    // A retry by hand gets the whole error ladder again, from its first step.
    recovery_->resetAttempts();
    async::detached(_play(queue_->current().url));
}

void PlayerScreenState::playNext()
{
    if (isOpen())
        queue_->playNext();
}

void PlayerScreenState::playPrev()
{
    if (isOpen())
        queue_->playPrev();
}

void PlayerScreenState::onLeaving(int index, bool finishing)
{
    // Reads the queue's current item and the present position, so the queue must still stand on
    // the item being left. It also has to run before leaveItem() clears that item's state.
    if (finishing)
        resume_->markCurrentFinishedIfNearEnd();
    resume_->leaveItem(index);
}

void PlayerScreenState::onMoved(int index)
{
    // The attempts spent on the previous item do not count against the new one.
    recovery_->resetAttempts();
    async::detached(_play(queue_->items().at(index).url));
    redraw(Everything);
}

void PlayerScreenState::seekTo(qint64 ms)
{
    if (!opened_ || disposed_ || !player_)
        return;
    ms = qMax<qint64>(0, ms);
    // Told before the engine seeks, so a pending resume is cancelled and the guard already holds
    // the new target. The target is clamped first, so engine, guard and cast all get the same
    // value.
    resume_->userSeek(ms);
    async::detached(player_->seek(ms));
    async::detached(remote_->mirrorSeek(ms));
}

QCoro::Task<void> PlayerScreenState::_loadPlayerSettings()
{
    skipSeconds_ = int(Preferences::getInt(pref::kSkipDuration).value_or(pref::kSkipDurationDefault));
    const qint64 bufferMb = Preferences::getInt(pref::kBufferSize).value_or(pref::kBufferSizeDefault);
    // Keeps the stored size between 16 and 64: a value of 200 becomes 64 and a value of 4 becomes
    // 16.
    bufferSizeMb_ = int(qBound(qint64(16), bufferMb, qint64(64)));
    overlay_->restoreVolume(Preferences::getDouble(pref::kPlayerVolume).value_or(pref::kPlayerVolumeDefault));
    co_await tracks_->restoreTrackChoices();
}

void PlayerScreenState::setAutoplayNext(bool on)
{
    autoplayNext_ = on;
    redraw(Controls | Playback);
}

void PlayerScreenState::showLoading()
{
    loading_ = true;
    redraw(Playback);
}

void PlayerScreenState::showPlaying(bool playing)
{
    playing_ = playing;
    redraw(Playback);
}

QCoro::Task<void> PlayerScreenState::_loadAutoplaySetting()
{
    QPointer<PlayerScreenState> self(this);
    // A sleep of zero hands control back to the event loop once, so initState() finishes before
    // the setting is read and redrawn.
    co_await Clock::sleep(std::chrono::milliseconds(0));
    if (!self || disposed_)
        co_return;
    autoplayNext_ = autoplay_setting::isOn();
    redraw(Controls | Playback);
}

void PlayerScreenState::onPlaying(bool value)
{
    playing_ = value;
    if (value) {
        hasError_ = false;
        // "Loading..." stays until the position first moves forward.
        if (progressSeen_)
            loading_ = false;
    } else {
        // Saves the place on a pause. If the stop comes from _play(), the position is already
        // zero, which is under the 10 s limit, so nothing is written for the new item.
        async::detached(resume_->savePosition());
    }
    wakeLock_->setHeld(value);
    redraw(Playback | Controls);
    pushRemoteState();
    if (value) {
        async::detached(recovery_->rememberAudioOutput());
        // A resume needs both a known duration of at least a second and running playback. The two
        // arrive in either order, so this test and the one in onDuration() cover both, and
        // doResume() lets only the first through.
        if (resume_->pending() && player_->durationMs() >= 1000)
            async::detached(resume_->doResume());
    }
}

void PlayerScreenState::onBuffering(bool value)
{
    // The error panel is the end: a late report from the failed open neither spins nor reconnects.
    if (hasError_)
        return;
    // "Playing" here means frames are flowing: a network stall leaves pause at "no".
    const qint64 since = Clock::nowMs() - lastProgressAt_;
    // All three must hold: buffering, no frames coming and 1.2 s without a forward move. Until
    // then the report leads to no overlay, stall count or watchdog.
    const bool wanted = value && !player_->producingFrames() && since >= kOverlayAfterMs;
    if (value && !wanted && !player_->producingFrames()) {
        // A stall reported within 1.2 s of the last frame is looked at again once that time is up;
        // the engine reports buffering only once per stall.
        Clock::callAfter(std::chrono::milliseconds(kOverlayAfterMs - since + 1), this, [this] {
            // A stall reported 400 ms after the last progress is looked at again 801 ms later,
            // just past the limit. The second call measures afresh, so frames that came in between
            // postpone it once more.
            if (!disposed_ && player_ && player_->buffering())
                onBuffering(true);
        });
    }
    // Also clears the overlay when buffering has ended. The comparison avoids a redraw for reports
    // that change nothing.
    if (wanted != loading_) {
        loading_ = wanted;
        redraw(Playback);
    }
    if (wanted) {
        recovery_->onBufferingStall();
        // Ends when the position next moves forward or an error is shown; see onPosition() and
        // showError().
        recovery_->armStallWatchdog();
    } else if (player_->producingFrames()) {
        recovery_->onFramesFlowing();
    }
}

void PlayerScreenState::onPosition(qint64 ms)
{
    resume_->keepGuard(ms);
    const qint64 previous = positionMs_;
    // A jump back is no progress: from 600000 to 100000 the first report leaves the loading state
    // alone, and the next one above 100000 counts.
    const bool forward = ms > previous;
    positionMs_ = ms;
    if (forward) {
        lastProgressAt_ = Clock::nowMs();
        progressSeen_ = true;
        recovery_->onProgress(player_->currentFile());
        if (loading_) {
            loading_ = false;
            redraw(Playback);
            recovery_->cancelStallWatchdog();
        }
    }
    // Gets the position from before this report, because positionMs_ already holds the new one and
    // would never look like a forward move.
    resume_->periodicSave(previous, ms);
    const qint64 now = Clock::nowMs();
    // The clock needs no redraw while the controls are hidden, and during scrubbing these redraws
    // are held back as well.
    if (overlay_->controlsVisible() && !overlay_->scrubbing() && now - lastUiTick_ > kUiTickMs) {
        lastUiTick_ = now;
        redraw(Playback);
    }
    overlay_->onPosition();
}

void PlayerScreenState::onDuration(qint64 ms)
{
    durationMs_ = ms;
    redraw(Playback);
    overlay_->onPosition();
    // The counterpart of the test in onPlaying(), for a duration that becomes known after playback
    // started. While paused the resume waits for the next playing event.
    if (resume_->pending() && ms >= 1000 && !player_->paused())
        async::detached(resume_->doResume());
}

void PlayerScreenState::pushRemoteState() { remote_->pushState(); }

void PlayerScreenState::showCastPicker() { async::detached(remote_->showCastPicker()); }

void PlayerScreenState::enterMiniPlayer() { async::detached(PlayerPip::enter(*this)); }

void PlayerScreenState::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // A mobile system may end an app in the background without notice, so the place is written as
    // soon as the app stops being active.
    if (state != Qt::ApplicationActive && opened_ && !disposed_)
        async::detached(resume_->savePosition());
}

void PlayerScreenState::exitPlayer() { async::detached(leave()); }

QCoro::Task<void> PlayerScreenState::leave()
{
    QPointer<PlayerScreenState> self(this);
    // The same 10 s limit as in savePosition(): for anything shorter no history is written and no
    // reminder is made.
    if (positionMs_ / 1000 >= 10 && queue_->hasCurrent()) {
        // Copied before the first wait, so the reminder and the channel's entry describe the
        // moment of leaving even if playback moves on.
        const qint64 duration = durationMs_, position = positionMs_;
        const QString title = currentTitle();
        const bool live = currentIsLive();
        const bool saved = co_await resume_->savePosition();
        if (!self)
            co_return;
        // A channel has nothing to come back to (its save writes nothing either).
        if (saved && !live)
            async::detached(ignoringFailure(NotificationService::scheduleResumeReminder(duration, position, title)));
        // The close's history entry of a channel, written before the pop: the screen below reads
        // the history as soon as it shows again, before this screen is gone.
        if (live && queue_->hasCurrent()) {
            const PlayerItem item = queue_->current();
            co_await ignoringFailure(WatchHistory::addOrUpdate(item.title, item.url, QStringLiteral("media"), item.icon,
                                                               position, duration, item.seriesId));
            if (!self)
                co_return;
        }
    }
    co_await _restoreSystemUI();
    co_await Clock::sleep(std::chrono::milliseconds(100));
    // Another close may have finished during the waits above, and a second pop must not follow it.
    if (!self || disposed_)
        co_return;
    Q_EMIT popRequested();
    // Pops only if this screen is still on top; otherwise the pop would take away some other
    // screen.
    if (auto* nav = UiHost::navigator(); nav && screen_ && nav->currentScreen() == screen_) {
        // Lifted before the pop, so that it is not turned into another request to leave.
        nav->setPopGuard(screen_, {});
        nav->pop();
    }
}

QCoro::Task<void> PlayerScreenState::closeOpenPlayersForQuit()
{
    // A copy, because dispose() removes entries from the shared list while this loop runs.
    const auto players = openPlayers();
    for (const QPointer<PlayerScreenState>& player : players) {
        if (!player || player->disposed_)
            continue;
        // Leaving's own save (the completed mark with it); no reminder: the process ends.
        if (player->positionMs_ / 1000 >= 10 && player->queue_->hasCurrent()) {
            co_await player->resume_->savePosition();
        }
        // Tested again, as the player may have been destroyed while its save was awaited.
        if (player)
            player->dispose();
    }
    // dispose() does not wait for its history write but registers it with quit_work; the process
    // may end only after those writes are done.
    co_await async::quit_work::drained();
}

void PlayerScreenState::dispose()
{
    if (disposed_)
        return;
    // Set before the teardown, so that callbacks it triggers stop at their own tests and a second
    // call returns at once.
    disposed_ = true;
    itemState_->close();
    openPlayers().removeAll(QPointer<PlayerScreenState>(this));
    // Also drops the entries of players already destroyed, whose pointers have become null.
    openPlayers().removeAll(QPointer<PlayerScreenState>());
    // The application object may already be gone when a screen is destroyed at exit.
    if (qGuiApp)
        disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, this, nullptr);
    remote_->restore();
    if (auto* nav = UiHost::navigator(); nav && screen_)
        nav->setPopGuard(screen_, {});
    disconnect(downloadSub_);
    disconnect(logSub_);
    for (const auto& c : std::as_const(engineSubs_))
        disconnect(c);
    engineSubs_.clear();
    recovery_->stopTimers();
    menu_->stopTimers();
    overlay_->stopTimers();
    if (epgTick_)
        epgTick_->stop();
    // Null if the screen was never opened, as are the engine and other objects that initState()
    // creates.
    if (wakeLock_)
        wakeLock_->setHeld(false);
    // Made for live items too: the history keeps what was watched last, whatever it was.
    if (positionMs_ / 1000 >= 10 && queue_->hasCurrent()) {
        const PlayerItem& item = queue_->current();
        // Tracked instead of merely detached, so that closing for quit can wait for the write. It
        // uses the screen's own position, so it must run before anything resets that.
        async::quit_work::track(ignoringFailure(WatchHistory::addOrUpdate(
            item.title, item.url, QStringLiteral("media"), item.icon, positionMs_, durationMs_, item.seriesId)));
    }
    // The engine goes on playing in the mini player, so it changes owner here and must not be
    // stopped below.
    if (handedToPip_) {
        PipService::adopt(std::move(player_)); // the card stops and disposes it when it closes
        return;
    }
    if (!player_)
        return;
    // The engine is passed as a parameter so that the coroutine's frame owns it until both calls
    // have finished, even if the screen is destroyed first. A lambda capture would not do: the
    // lambda is a temporary and ends with this statement.
    async::detached([](std::unique_ptr<MpvEngine> e) -> QCoro::Task<void> {
        co_await e->stop();
        co_await e->dispose();
    }(std::move(player_)));
    // player_ is already null by now, so listeners that ask for the engine let go of the old one.
    Q_EMIT engineChanged();
}
