/*
 * Turns a phone's commands into calls on the player and keeps a cast device in step with it. A
 * command enters through the handler that install() pushes, runs as a task of its own, and either
 * acts on the player or goes on through `others`. Play/pause, seek and item changes reach the
 * local engine and are repeated on the device while one is in use, with the engine's volume at 0
 * as long as the device plays. The screen can go away during a wait, so the casting coroutines
 * hold a QPointer to it and test it before they touch members again.
 */
#include "player_remote.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/preferences.h"
#include "player/mpv_names.h"
#include "player_screen.h"
#include "services/cast/cast_activity.h"
#include "services/provider/runtime_config.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_host.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <QPointer>
#include <QUrl>

#include <cmath>
#include <exception>

namespace {

const QString kSheet = screen_url::kCastPickerSheet;

// Errors of the cast services may carry stream addresses with credentials in them.
QString errorText(std::exception_ptr error)
{
    // An exception_ptr cannot be read directly, so it is thrown again to reach what(). Anything
    // not derived from std::exception gives the fixed text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return AppLog::maskUrl(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Each command runs in a task of its own; the handler may be replaced while one waits.
QCoro::Task<void> dispatch(QPointer<PlayerScreenState> player, RemoteMessage message)
{
    // The player is held weakly, so a command for a player that is gone is dropped.
    if (!player)
        co_return;
    co_await player->remote().handleRemoteCommand(std::move(message));
}

// Both arguments are taken by value, so the coroutine frame owns them while it waits. Without a
// router the command is dropped with no error.
QCoro::Task<void> toRouter(QPointer<RemoteCommandRouter> router, RemoteMessage message)
{
    if (router)
        co_await router->handle(std::move(message));
}

// Waits for the call and turns a failure into a log line, so callers can detach or await it
// without a try block of their own. `what` is the start of that line.
QCoro::Task<void> logFailure(QCoro::Task<> call, QString what)
{
    try {
        co_await std::move(call);
    } catch (...) {
        AppLog::d(log_tag::kCast, what + errorText(std::current_exception()));
    }
}

} // namespace

PlayerRemote::PlayerRemote(PlayerScreenState& player) : player_(player)
{
    // router_ is read at each call and not now: install() sets it later, and until then unknown
    // commands go nowhere.
    others = [this](RemoteMessage message) { return toRouter(router_, std::move(message)); };
    castWatch_ =
        QObject::connect(CastActivity::instance(), &CastActivity::changed, &player_, [this] { onCastActivity(); });
}

// The connection's context is the screen, which outlives this member, and its lambda holds a plain
// `this`. Without the disconnect a cast change during the screen's destruction could call into a
// destroyed object.
PlayerRemote::~PlayerRemote() { QObject::disconnect(castWatch_); }

void PlayerRemote::onCastActivity()
{
    if (!mounted())
        return;
    // A failed cast after the previous device was stopped, a receiver that ended the session, a
    // renderer given up: each leaves the engine muted for a device that no longer plays.
    if (!player_.overlay()->castingActive())
        player_.overlay()->applyEngineVolume();
    player_.redraw(PlayerScreenState::Controls);
}

bool PlayerRemote::mounted() const { return player_.isOpen(); }

void PlayerRemote::install()
{
    // Without a router no handler is pushed, and `others` has nowhere to pass commands on to.
    router_ = RemoteCommandRouter::of(UiHost::navigator());
    if (!router_)
        return;
    QPointer<PlayerScreenState> player(&player_);
    // The scope in commands_ keeps the handler pushed until restore() resets it or this object
    // ends. The lambda holds the weak player and not `this`.
    commands_ = router_->pushHandler([player](RemoteMessage message) { return dispatch(player, std::move(message)); });
}

void PlayerRemote::restore()
{
    // Sent directly and not through pushState(), which sends nothing once the player is no longer
    // mounted.
    RemoteHost::pushState({{"playing", false}, {"title", QString()}});
    commands_.reset();
}

QCoro::Task<void> PlayerRemote::handleRemoteCommand(RemoteMessage message)
{
    if (!mounted())
        co_return;
    // Refers into `message`, so it must not be read after the last branch has moved the message
    // away.
    const QString& type = message.type;
    if (type == QLatin1String("ok") || type == QLatin1String("play_pause")) {
        togglePlayPauseEverywhere();
    } else if (type == QLatin1String("stop")) {
        co_await player_.leave();
    } else if (type == QLatin1String("next")) {
        player_.playNext();
    } else if (type == QLatin1String("previous")) {
        player_.playPrev();
    } else if (type == QLatin1String("seek_forward")) {
        co_await seekTo(player_.positionMs() + 30000);
    } else if (type == QLatin1String("seek_backward")) {
        // The result may be negative, which seekTo() raises to zero: at 4000 ms this asks for
        // -6000 and lands at 0.
        co_await seekTo(player_.positionMs() - 10000);
    } else if (type == QLatin1String("volume_up")) {
        player_.overlay()->nudgeVolume(5);
    } else if (type == QLatin1String("volume_down")) {
        player_.overlay()->nudgeVolume(-5);
    } else if (type == QLatin1String("mute")) {
        player_.overlay()->toggleMute();
    } else {
        co_await others(std::move(message));
    }
}

QVariantMap PlayerRemote::state() const
{
    // Times go out in whole seconds, cut and not rounded, so 65900 ms is sent as 65. The volume is
    // rounded, so 49.6 is sent as 50.
    return {{"playing", player_.playing()},
            {"title", player_.currentTitle()},
            {"position", int(player_.positionMs() / 1000)},
            {"duration", int(player_.durationMs() / 1000)},
            {"live", player_.currentIsLive()},
            {"volume", int(std::lround(player_.overlay()->volume()))}};
}

void PlayerRemote::pushState()
{
    if (mounted())
        RemoteHost::pushState(state());
}

bool PlayerRemote::castingActive() { return CastService::session().has_value() || DlnaService::device().has_value(); }

bool PlayerRemote::dlnaAddressed() { return DlnaService::device().has_value(); }

QString PlayerRemote::castTitle(const QString& title)
{
    return PlayerScreenState::dedupeTitle(RuntimeConfig::cleanName(title));
}

void PlayerRemote::togglePlayPauseEverywhere()
{
    auto* engine = player_.engine();
    if (!engine)
        return;
    // Read once before the change: the engine's command, the shown state and the device's command
    // must all follow from the same old state, while the property is set in the background.
    const bool wasPlaying = !engine->paused();
    async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kPause),
                                        wasPlaying ? QStringLiteral("yes") : QStringLiteral("no")));
    if (mounted()) {
        // Shows the new state at once instead of waiting for the engine to report it.
        player_.showPlaying(!wasPlaying);
    }
    mirrorPlayPause(wasPlaying);
}

void PlayerRemote::mirrorPlayPause(bool wasPlaying)
{
    if (!castingActive())
        return;
    // `wasPlaying` is the state before the toggle, so true sends pause and false sends play.
    auto call = dlnaAddressed() ? (wasPlaying ? DlnaService::pause() : DlnaService::play())
                                : (wasPlaying ? CastService::pause() : CastService::play());
    async::detached(logFailure(std::move(call), QStringLiteral("play/pause failed: ")));
}

QCoro::Task<void> PlayerRemote::seekTo(qint64 ms)
{
    player_.seekTo(std::max<qint64>(0, ms)); // the player's seek mirrors itself to the cast
    co_return;
}

QCoro::Task<void> PlayerRemote::mirrorSeek(qint64 ms)
{
    if (!castingActive())
        co_return;
    // The target is the absolute position given to the engine, so both sides seek to the same
    // place and not by the same distance.
    auto call = dlnaAddressed() ? DlnaService::seek(ms) : CastService::seek(ms);
    co_await logFailure(std::move(call), QStringLiteral("seek failed: "));
}

QCoro::Task<void> PlayerRemote::mirrorItemChange()
{
    QPointer<PlayerScreenState> self(&player_);
    if (!castingActive() || !player_.engine())
        co_return;
    async::detached(player_.engine()->setProperty(QString::fromUtf8(mpv_names::kVolume), QStringLiteral("0")));
    // Copied before the wait: the queue may move on while the device loads, and the message below
    // must name the item that was sent.
    const PlayerItem item = player_.currentItem();
    const QString title = castTitle(item.title);
    const bool live = player_.currentIsLive();
    try {
        co_await (dlnaAddressed() ? DlnaService::recast(title, item.url)
                                  : CastService::recast(item.icon, live, title, item.url));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        AppLog::d(log_tag::kCast, QStringLiteral("recast failed: ") + error);
        if (self && self->remote().mounted())
            UiHost::showSnackBar(QStringLiteral("Could not switch cast: ") + error);
        co_return;
    }
    if (self && self->remote().mounted())
        UiHost::showSnackBar(QStringLiteral("Casting: ") + title);
}

QCoro::Task<void> PlayerRemote::showCastPicker()
{
    QPointer<PlayerScreenState> self(&player_);
    if (!mounted())
        co_return;
    // Held before the dialog opens and released once it closes. The second hook is reached through
    // `self`, because the screen may have ended while the dialog was up.
    if (holdControls)
        holdControls();
    player_.overlay()->setControlsVisible(true);
    co_await UiHost::showDialog(QUrl(kSheet), {{"player", QVariant::fromValue(&player_)}});
    if (self && self->remote().releaseControls)
        self->remote().releaseControls();
}

QCoro::Task<void> PlayerRemote::castTo(CastTarget target)
{
    QPointer<PlayerScreenState> self(&player_);
    if (!mounted())
        co_return;
    // Item, title and times are taken before the wait, so the device gets one consistent set even
    // if the queue moves meanwhile.
    const PlayerItem item = player_.currentItem();
    const QString title = castTitle(item.title);
    const bool live = player_.currentIsLive();
    // Whole seconds on purpose: the cast starts on a second mark.
    // NOLINTBEGIN(bugprone-integer-division)
    const double position = live ? 0.0 : double(player_.positionMs() / 1000);
    // Only the DLNA call takes the duration; the Cast call is told whether the item is live
    // instead.
    const double duration = double(player_.durationMs() / 1000);
    // NOLINTEND(bugprone-integer-division)
    try {
        // A target without `dlna` must have `cast` set, since it is dereferenced without a test.
        co_await (target.dlna ? DlnaService::castUrl(*target.dlna, title, item.url, position, duration)
                              : CastService::castUrl(*target.cast, item.icon, live, title, item.url, position));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        AppLog::d(log_tag::kCast, QStringLiteral("cast failed: ") + error);
        if (self && self->remote().mounted())
            UiHost::showSnackBar(QStringLiteral("Cast failed: ") + error);
        co_return;
    }
    if (!self || !self->remote().mounted())
        co_return;
    // The engine is silenced only after the device has taken the item, so a failed cast leaves the
    // local sound as it was.
    co_await player_.engine()->setProperty(QString::fromUtf8(mpv_names::kVolume), QStringLiteral("0"));
    if (!self || !self->remote().mounted())
        co_return;
    player_.redraw(PlayerScreenState::Controls);
    UiHost::showSnackBar(QStringLiteral("Casting to ") + target.name());
}

QCoro::Task<void> PlayerRemote::stopCasting()
{
    QPointer<PlayerScreenState> self(&player_);
    // Both services are stopped whichever is in use, since castingActive() stays true while either
    // still has a device.
    co_await CastService::stop();
    co_await DlnaService::stop();
    if (!self || !self->remote().mounted() || !player_.engine())
        co_return;
    // Back at the volume the user chose, not at full volume.
    setEngineVolume(player_.overlay()->volume());
    player_.redraw(PlayerScreenState::Controls);
}

// Does nothing without an engine. The change runs in the background, so the new volume may not be
// in force on return.
void PlayerRemote::setEngineVolume(double volume)
{
    if (player_.engine())
        async::detached(player_.engine()->setProperty(QString::fromUtf8(mpv_names::kVolume), QString::number(volume)));
}
