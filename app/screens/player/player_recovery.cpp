/*
 * Brings playback back after failed opens, stalls and frozen clocks, using timers and detached
 * coroutines. An engine error is held until the file plays on, fails or runs out of time; a
 * failure then climbs a ladder of up to five re-opens. Buffering that makes no headway ends in a
 * reconnect, while a clock that stands still first gets another audio output and then a reconnect.
 * The output that playback started on is remembered for the way back from ao=null. Coroutines may
 * outlive the player, so after a wait they test the QPointer on the owner before they read members
 * again.
 */
#include "player_recovery.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "l10n/app_strings.h"
#include "player/mpv_names.h"
#include "player_queue.h"
#include "player_resume.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"
#include "services/ui/window_service.h"

#include <QPointer>
#include <QRegularExpression>

#include <utility>

using namespace mpv_names;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr qint64 kStallLiveMs = 12000;
constexpr qint64 kStallVodMs = 25000;
// A position that changed by less than this since the watchdog was armed counts as standing still.
constexpr qint64 kStallMovedMs = 500;
constexpr qint64 kResumeAboveMs = 2000;
constexpr qint64 kStallWindowMs = 120000;
constexpr qint64 kFreezeMovedMs = 300;
constexpr qint64 kAudioRecoverySpacingMs = 8000;
constexpr int kLadderSteps = 5;

const QString kStallText = QStringLiteral("Stream stopped responding.\n\nTap retry to reconnect.");

bool containsAny(const QString& text, std::initializer_list<const char*> words, Qt::CaseSensitivity cs)
{
    for (const char* w : words)
        if (text.contains(QLatin1String(w), cs))
            return true;
    return false;
}

bool mentionsMonitorLink(const AudioDevice& d)
{
    return containsAny(d.name, {"hdmi", "displayport"}, Qt::CaseInsensitive) ||
           containsAny(d.description, {"hdmi", "displayport"}, Qt::CaseInsensitive);
}

// The account's answer, or nothing once 6 s have passed or the request failed.
QCoro::Task<std::optional<UserInfo>> accountWithin(std::shared_ptr<XtreamService> service, milliseconds limit)
{
    async::Completion<std::optional<UserInfo>> answer;
    // Captures nothing and takes its arguments by value, so the coroutine's own frame keeps the
    // service and the slot alive when the request runs on past the limit.
    auto ask = [](std::shared_ptr<XtreamService> svc,
                  async::Completion<std::optional<UserInfo>> slot) -> QCoro::Task<void> {
        try {
            UserInfo info = co_await svc->getAccountInfo();
            slot.complete(info);
        } catch (...) {
            slot.complete(std::nullopt);
        }
    };
    // Detached rather than awaited: a server that does not answer would otherwise hold the caller
    // beyond the limit. The timer below completes the same slot with an empty value.
    async::detached(ask(std::move(service), answer));
    Clock::callAfter(limit, UiHost::instance(), [answer]() mutable { answer.complete(std::nullopt); });
    co_return co_await answer;
}

} // namespace

namespace player_recovery {

QList<AudioDevice> devicesFrom(const QVariantList& list)
{
    QList<AudioDevice> out;
    for (const auto& v : list) {
        const auto m = v.toMap();
        out.append(
            AudioDevice{m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("description")).toString()});
    }
    return out;
}

std::optional<AudioDevice> builtinDevice(const QList<AudioDevice>& devices)
{
    // The first match wins. The monitor check is needed because HDMI outputs can carry the same
    // words: "Built-in Audio Digital Stereo (HDMI)" contains "built-in" but is passed over.
    for (const auto& d : devices)
        if ((d.name.toLower().contains(QLatin1String("builtin")) ||
             d.description.toLower().contains(QLatin1String("built-in"))) &&
            !mentionsMonitorLink(d))
            return d;
    return std::nullopt;
}

std::optional<AudioDevice> tvDevice(const QList<AudioDevice>& devices)
{
    for (const auto& d : devices)
        if (containsAny(d.description.toLower(), {"tv", "hdmi", "lg", "display"}, Qt::CaseSensitive))
            return d;
    return std::nullopt;
}

QString ladderUrl(const QString& url, int step)
{
    static const QRegularExpression extension(QStringLiteral("\\.\\w+$"));
    QString out = url;
    if (step == 2) {
        if (out.endsWith(QLatin1String(".ts")))
            out = out.chopped(3) + QStringLiteral(".m3u8");
        else if (out.endsWith(QLatin1String(".m3u8")))
            out = out.chopped(5) + QStringLiteral(".ts");
    } else if (step == 4) {
        if (out.contains(QLatin1String("/series/")))
            out.replace(extension, QStringLiteral(".mkv"));
        else if (out.contains(QLatin1String("/movie/")))
            out.replace(extension, QStringLiteral(".mp4"));
    }
    return out;
}

} // namespace player_recovery

// The timers are children of the owner, which deletes them and serves as the context of their
// connections. The lambdas hold this, so stopTimers() has to run before this object goes while the
// owner lives on.
PlayerRecovery::PlayerRecovery(QObject& owner, PlayerRecoveryHost& host, const PlayerQueue& queue, PlayerResume& resume)
    : owner_(owner)
    , host_(host)
    , queue_(queue)
    , resume_(resume)
    , stallTimer_(new ClockTimer(&owner))
    , freezeTimer_(new ClockTimer(&owner))
    , tvAudioRetryTimer_(new ClockTimer(&owner))
    , freezeRefTime_(Clock::nowMs())
    , heldTimer_(new ClockTimer(&owner))
{
    stallTimer_->setSingleShot(true);
    heldTimer_->setSingleShot(true);
    QObject::connect(heldTimer_, &ClockTimer::timeout, &owner, [this] { stepForHeld(); });
    tvAudioRetryTimer_->setSingleShot(true);
    freezeTimer_->setInterval(seconds(2));
    QObject::connect(stallTimer_, &ClockTimer::timeout, &owner, [this] { async::detached(onStallWatchdogFired()); });
    QObject::connect(freezeTimer_, &ClockTimer::timeout, &owner, [this] { checkFreeze(); });
    QObject::connect(tvAudioRetryTimer_, &ClockTimer::timeout, &owner, [this] { async::detached(onTvAudioRetry()); });
}

PlayerRecovery::~PlayerRecovery() = default;

// Reads host_ through this, so after a co_await the QPointer on the owner must be tested first. A
// true result also means that engine() is not null at that moment.
bool PlayerRecovery::mounted() const { return !host_.isDisposed() && host_.engine(); }

void PlayerRecovery::showError(const QString& message) { host_.showError(message); }

namespace {

bool isAudioDecodingError(const QString& text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("audio")) &&
           (lower.contains(QLatin1String("decod")) || lower.contains(QLatin1String("codec")));
}

} // namespace

// Dereferences the engine, so callers check mounted() first. A latestOpen() of 0 switches off the
// test for late lines and leaves just the comparison with the file last stepped for.
bool PlayerRecovery::stepsFor(qint64 file) const
{
    // One step per failed open: the further lines of an open already stepped for, and the late
    // lines of an open already replaced, change nothing.
    const qint64 latest = host_.engine()->latestOpen();
    return !((latest != 0 && file != latest) || file == steppedFile_);
}

void PlayerRecovery::onEngineError(const QString& text, qint64 file)
{
    if (isAudioDecodingError(text)) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("non-fatal audio error, not re-opening: ") + text);
        return;
    }
    // While the timer runs, further lines of the same file neither push the deadline back nor
    // replace the first text. Once onProgress() has stopped the timer, a new line is held afresh
    // with its own text and a full wait.
    if (!mounted() || !stepsFor(file) || (held_ && held_->file == file && heldTimer_->isActive()))
        return;
    AppLog::d(log_tag::kPlayer, QStringLiteral("engine error, watching the open: ") + text);
    held_ = HeldError{text, file};
    heldTimer_->start(milliseconds(host_.currentIsLive() ? kStallLiveMs : kStallVodMs));
}

// Cancels the pending step when the file named by the held error turns out to play. Progress of
// another file changes nothing.
void PlayerRecovery::onProgress(qint64 file)
{
    if (!held_ || held_->file != file || !heldTimer_->isActive())
        return;
    // The line stays as the reason, should the file still end in an error.
    AppLog::d(log_tag::kPlayer, QStringLiteral("playing on after: ") + held_->text);
    heldTimer_->stop();
}

void PlayerRecovery::onFileFailed(qint64 file, const QString& reason)
{
    if (!mounted() || !stepsFor(file))
        return;
    // An error line already held for this file is kept in preference to the reason passed in,
    // because its text later decides the account check and the final message.
    if (!held_ || held_->file != file)
        held_ = HeldError{reason, file}; // no line of its own said why
    stepForHeld();
}

void PlayerRecovery::stepForHeld()
{
    heldTimer_->stop();
    if (!held_)
        return;
    // Emptying held_ while copying it out means that a timeout and a file failure for the same
    // error lead to one step, not two.
    const HeldError error = *std::exchange(held_, std::nullopt);
    async::detached(handlePlaybackError(error.text, error.file));
}

QCoro::Task<void> PlayerRecovery::handlePlaybackError(QString text, qint64 file)
{
    // Checked here as well because a reason from onFileFailed() arrives without having passed
    // onEngineError().
    if (isAudioDecodingError(text)) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("non-fatal audio error, not re-opening: ") + text);
        co_return;
    }
    if (!mounted() || !stepsFor(file))
        co_return;
    // Marked before the first co_await, so that other errors of this file arriving during the
    // account request or the wait below do not take a second step.
    steppedFile_ = file;
    AppLog::d(log_tag::kPlayer, QStringLiteral("playback error (attempt %1): %2").arg(retryAttempt_ + 1).arg(text));
    QPointer<QObject> self(&owner_);
    // The account is asked once per ladder at most in the usual course, before the first retry,
    // and just for errors that a used-up connection limit could explain.
    if (retryAttempt_ == 0 && host_.service() &&
        containsAny(text, {"Failed to open", "Failed to recognize file format", "503", "busy"}, Qt::CaseSensitive)) {
        const std::optional<UserInfo> info = co_await accountWithin(host_.service()->sharedFromThis(), seconds(6));
        if (!self)
            co_return;
        // A maximum of 0 is not treated as a limit. With 2 of 2 connections active the ladder ends
        // here with a message; with 1 of 2, or with no answer in time, it goes on.
        if (info && info->maxConnections >= 1 && info->activeConnections >= info->maxConnections) {
            if (mounted())
                showError(app_strings::tr(QStringLiteral("player.connLimit"),
                                          {{QStringLiteral("a"), QString::number(info->activeConnections)},
                                           {QStringLiteral("m"), QString::number(info->maxConnections)}}));
            co_return;
        }
    }
    // Reached on the sixth failure in a row, after steps 1 to 5 have been used. The text of this
    // last error picks the message.
    if (retryAttempt_ >= kLadderSteps) {
        if (containsAny(text, {"456", "403", "geo", "block", "Failed to open"}, Qt::CaseSensitive))
            showError(app_strings::tr(QStringLiteral("player.providerRefused")));
        else
            showError(app_strings::tr(QStringLiteral("player.failed")) + QStringLiteral("\n\n") + text);
        co_return;
    }
    const int n = ++retryAttempt_;
    if (!queue_.hasCurrent())
        co_return;
    const QString url = player_recovery::ladderUrl(queue_.current().url, n);
    // The waits for steps 1 to 5 are 1, 0, 2, 0 and 3 seconds: the plain retries give the server
    // time, while the steps that may change the URL go out at once.
    const int waitSeconds = n == 1 ? 1 : n == 3 ? 2 : n == 5 ? 3 : 0;
    if (waitSeconds > 0)
        co_await Clock::sleep(seconds(waitSeconds));
    // The player may have closed or put up its error panel during the wait, and a re-open must not
    // replace either.
    if (!self || !mounted() || host_.hasError())
        co_return;
    host_.showLoading();
    co_await host_.openInEngine(url);
}

// Clears the stall and audio state for another item. The ladder's count is left alone here;
// resetAttempts() and onFramesFlowing() clear it.
void PlayerRecovery::resetForItem()
{
    cancelStallWatchdog();
    stallReconnects_ = 0;
    tvAudioRetries_ = 0;
    cancelTvAudioRetry();
    audioOnNull_ = false;
}

void PlayerRecovery::resetAttempts() { retryAttempt_ = 0; }

// Frames prove that the current open works, so the next failure starts again at step 1 and the
// next stall has its full number of reconnects.
void PlayerRecovery::onFramesFlowing()
{
    cancelStallWatchdog();
    retryAttempt_ = 0;
    stallReconnects_ = 0;
}

void PlayerRecovery::onLogMessage(const QString& prefix, const QString& level, const QString& text)
{
    // The Linux audio outputs' own complaints, kept for diagnosing silent playback.
    if (prefix.startsWith(QLatin1String("ao/")) || text.contains(QLatin1String("Audio device")) ||
        text.contains(QLatin1String("audio output")))
        AppLog::d(log_tag::kPlayer, QStringLiteral("mpv[%1/%2] %3").arg(prefix, level, text));
    // Linux's counterpart of an audio unit that would not start; the freeze check does the rest.
    if (text.contains(QLatin1String("Could not open/initialize audio device")))
        ++audioUnitFailures_;
}

bool PlayerRecovery::stallPending() const { return stallTimer_->isActive(); }

void PlayerRecovery::armStallWatchdog()
{
    // A running watchdog is left alone, so repeated buffering events cannot keep moving its
    // deadline.
    if (stallTimer_->isActive() || !mounted())
        return;
    stallPositionMs_ = host_.engine()->positionMs();
    stallTimer_->start(milliseconds(host_.currentIsLive() ? kStallLiveMs : kStallVodMs));
}

void PlayerRecovery::cancelStallWatchdog() { stallTimer_->stop(); }

QCoro::Task<void> PlayerRecovery::reconnect()
{
    // Read before stop(), while the engine still has the position. Beyond 2 s it is handed to
    // resume_ so the new open can continue from there; live streams skip this.
    const qint64 at = host_.engine()->positionMs();
    if (!host_.currentIsLive() && at > kResumeAboveMs) {
        resume_.resumeAt(at);
    }
    QPointer<QObject> self(&owner_);
    co_await host_.engine()->stop();
    if (!self || !mounted() || host_.hasError() || !queue_.hasCurrent())
        co_return;
    co_await host_.openInEngine(queue_.current().url);
}

QCoro::Task<void> PlayerRecovery::onStallWatchdogFired()
{
    // The error panel is an end state: only Retry opens again.
    if (!mounted() || host_.hasError() || !host_.engine()->buffering() ||
        qAbs(host_.engine()->positionMs() - stallPositionMs_) >= kStallMovedMs)
        co_return;
    if (stallReconnects_ >= kMaxStallReconnects) {
        showError(kStallText);
        co_return;
    }
    ++stallReconnects_;
    AppLog::d(log_tag::kPlayer, QStringLiteral("stall watchdog: reconnect #%1 (%2)")
                                    .arg(stallReconnects_)
                                    .arg(host_.currentIsLive() ? QStringLiteral("live") : QStringLiteral("vod")));
    QPointer<QObject> self(&owner_);
    co_await reconnect();
    // Still buffering after the reconnect means the attempt has not helped yet, so the watchdog is
    // armed again. That is how the count climbs to kMaxStallReconnects and the error text.
    if (self && mounted() && host_.engine()->buffering())
        armStallWatchdog();
}

void PlayerRecovery::onBufferingStall()
{
    const qint64 now = Clock::nowMs();
    // The window is counted from its first stall and does not slide. Stalls at 0, 40 and 100 s
    // reach the third and boost the buffers; without the last one, a stall at 130 s opens a new
    // window with a count of 1.
    if (now - stallWindowStart_ > kStallWindowMs) {
        stallWindowStart_ = now;
        stallCount_ = 0;
    }
    ++stallCount_;
    if (stallCount_ >= 3 && !bufferBoosted_) {
        // Set before the coroutine starts, so later stalls do not send the same properties again.
        bufferBoosted_ = true;
        async::detached(boostBuffering());
    }
}

QCoro::Task<void> PlayerRecovery::boostBuffering()
{
    QPointer<QObject> self(&owner_);
    static const char* const boost[][2] = {{kCacheSecs, "600"},
                                           {kDemuxerReadaheadSecs, "180"},
                                           {kCachePauseWait, "4"},
                                           {kCachePauseInitial, "yes"}};
    for (const auto& [name, value] : boost) {
        // Tested before each property, since the player can close while the previous one is being
        // set.
        if (!self || !mounted())
            co_return;
        co_await host_.engine()->setProperty(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    AppLog::d(log_tag::kPlayer, QStringLiteral("slow link — buffering boosted silently"));
}

void PlayerRecovery::startFreezeCheck()
{
    // Without a fresh reference time, the time before the check started would count as time stuck.
    freezeRefTime_ = Clock::nowMs();
    freezeTimer_->start();
}

void PlayerRecovery::stopTimers()
{
    // The held error goes too, so a later stepForHeld() finds nothing to do. Coroutines already
    // under way are not stopped here; they end at their own checks.
    held_.reset();
    heldTimer_->stop();
    stallTimer_->stop();
    freezeTimer_->stop();
    tvAudioRetryTimer_->stop();
}

void PlayerRecovery::checkFreeze()
{
    if (!mounted())
        return;
    const qint64 now = Clock::nowMs();
    const qint64 position = host_.engine()->positionMs();
    // Playing means frames flow: a stall leaves pause at "no" and is the watchdog's, not ours.
    if (!host_.engine()->producingFrames() || host_.engine()->buffering()) {
        // Moving the reference along keeps paused or buffering time out of the count. The stage
        // stays as it is, so buffering caused by a reconnect does not start the measures over;
        // only a moving clock resets it.
        freezeRefPositionMs_ = position;
        freezeRefTime_ = now;
        return;
    }
    if (qAbs(position - freezeRefPositionMs_) >= kFreezeMovedMs) {
        freezeRefPositionMs_ = position;
        freezeRefTime_ = now;
        freezeStage_ = 0;
        return;
    }
    // The reference time stays put through the stages, so the limits count from the same start:
    // another audio output at 6 s, a reconnect at 16 s, and at 35 s the cycle begins again. With a
    // check every 2 s, each can come slightly later.
    const qint64 stuck = now - freezeRefTime_;
    if (freezeStage_ == 0 && stuck >= 6000) {
        freezeStage_ = 1;
        AppLog::d(
            log_tag::kPlayer,
            QStringLiteral("freeze detected: playing but clock stuck %1s — reloading audio output").arg(stuck / 1000));
        // Lifts the 8 s spacing in recoverFromAudioDeviceFailure(), which could otherwise turn
        // this call away.
        lastAudioRecovery_ = 0;
        async::detached(recoverFromAudioDeviceFailure());
    } else if (freezeStage_ == 1 && stuck >= 16000) {
        freezeStage_ = 2;
        AppLog::d(log_tag::kPlayer, QStringLiteral("freeze persists — reconnecting stream"));
        async::detached(reconnectFrozenStream());
    } else if (freezeStage_ == 2 && stuck >= 35000) {
        freezeStage_ = 0;
        freezeRefTime_ = now;
    }
}

QCoro::Task<void> PlayerRecovery::reconnectFrozenStream()
{
    if (!mounted())
        co_return;
    co_await reconnect();
}

// Moves sound to the built-in device, or to ao=null when there is none, then looks after 3 s
// whether the clock runs. If it does, or no frames are due, a TV retry is scheduled; if it is
// still stuck, ao=null is forced.
QCoro::Task<void> PlayerRecovery::recoverFromAudioDeviceFailure()
{
    const qint64 now = Clock::nowMs();
    if (!mounted() || now - lastAudioRecovery_ < kAudioRecoverySpacingMs)
        co_return;
    lastAudioRecovery_ = now;
    const auto builtin = player_recovery::builtinDevice(devices_);
    AppLog::d(log_tag::kPlayer,
              QStringLiteral("HDMI audio device failed to start — switching to %1 to keep video playing")
                  .arg(builtin ? builtin->description : QStringLiteral("ao=null")));
    const qint64 before = host_.engine()->positionMs();
    QPointer<QObject> self(&owner_);
    if (!builtin) {
        // Tells onAudioDevices() that the output has to be restored once a device disappears.
        audioOnNull_ = true;
        co_await host_.engine()->setProperty(QString::fromUtf8(kAo), QStringLiteral("null"));
    } else {
        const MpvEngine::Reply reply =
            co_await host_.engine()->setProperty(QString::fromUtf8(kAudioDevice), builtin->name);
        if (reply.ok())
            async::detached(WindowService::systemOutputToBuiltin());
    }
    if (!self || !mounted())
        co_return;
    if (builtin)
        UiHost::showSnackBar(QStringLiteral("TV audio failed to start — sound moved to this computer's own "
                                            "speakers. Choose the TV again in the sound settings for TV sound."),
                             seconds(5));
    co_await Clock::sleep(seconds(3));
    if (!self || !mounted())
        co_return;
    if (qAbs(host_.engine()->positionMs() - before) >= kFreezeMovedMs || !host_.engine()->producingFrames()) {
        scheduleTvAudioRetry();
        co_return;
    }
    AppLog::d(log_tag::kPlayer, QStringLiteral("audio recovery: clock still stuck — forcing ao=null"));
    audioOnNull_ = true;
    co_await host_.engine()->setProperty(QString::fromUtf8(kAo), QStringLiteral("null"));
    if (!self || !mounted())
        co_return;
    // Seeks to the position noted before the switch, where the clock stood still.
    co_await host_.engine()->seek(before);
}

void PlayerRecovery::scheduleTvAudioRetry()
{
    // One retry is allowed until resetForItem() or the removal of a device clears the count.
    if (tvAudioRetries_ >= 1)
        return;
    tvAudioRetryTimer_->stop();
    tvAudioRetryTimer_->start(seconds(6));
}

void PlayerRecovery::cancelTvAudioRetry() { tvAudioRetryTimer_->stop(); }

QCoro::Task<void> PlayerRecovery::onTvAudioRetry()
{
    if (!mounted())
        co_return;
    ++tvAudioRetries_;
    AppLog::d(log_tag::kPlayer, QStringLiteral("retrying TV audio (attempt %1)").arg(tvAudioRetries_));
    lastAudioRecovery_ = 0;
    // Noted before the device is switched, so a failure logged at any time during the 10 s wait
    // makes the numbers differ and holds back the success message.
    const int failures = audioUnitFailures_;
    const auto tv = player_recovery::tvDevice(devices_);
    if (!tv)
        co_return;
    QPointer<QObject> self(&owner_);
    co_await host_.engine()->setProperty(QString::fromUtf8(kAudioDevice), tv->name);
    co_await Clock::sleep(seconds(10));
    if (!self || !mounted() || audioUnitFailures_ != failures)
        co_return;
    AppLog::d(log_tag::kPlayer, QStringLiteral("TV audio started on retry"));
    UiHost::showSnackBar(QStringLiteral("Sound is now playing on the TV."), seconds(3));
}

void PlayerRecovery::onAudioDevices(const QVariantList& list)
{
    devices_ = player_recovery::devicesFrom(list);
    const int count = int(devices_.size());
    // A shorter list is taken as a removed device: going from 3 entries to 2 passes, while an
    // equal or longer list just updates the stored devices.
    const bool shrank = count < audioDeviceCount_;
    audioDeviceCount_ = count;
    if (!shrank || !mounted())
        return;
    tvAudioRetries_ = 0;
    cancelTvAudioRetry();
    if (!audioOnNull_)
        return;
    audioOnNull_ = false;
    // Back to the output of this machine's sound server that playback started on.
    const QString output = audioOutput_.isEmpty() ? QStringLiteral("pipewire,pulse,alsa") : audioOutput_;
    AppLog::d(log_tag::kPlayer, QStringLiteral("audio device removed — restoring %1 output").arg(output));
    auto* engine = host_.engine();
    // The engine and output are parameters, not captures: the lambda is a temporary, and captures
    // would be gone when the coroutine resumes after its first wait.
    async::detached([](QPointer<MpvEngine> e, QString ao) -> QCoro::Task<void> {
        if (!e)
            co_return;
        co_await e->setProperty(QString::fromUtf8(kAo), ao);
        if (!e)
            co_return;
        // Drops any device name set during recovery, so that mpv chooses the device itself on the
        // restored output.
        co_await e->setProperty(QString::fromUtf8(kAudioDevice), QStringLiteral("auto"));
    }(engine, output));
}

QCoro::Task<void> PlayerRecovery::rememberAudioOutput()
{
    if (!mounted() || !audioOutput_.isEmpty())
        co_return;
    QPointer<QObject> self(&owner_);
    const MpvEngine::Reply reply = co_await host_.engine()->getProperty(QString::fromUtf8(kCurrentAo));
    const QString ao = reply.value.toString();
    // "null" is not stored, because restoring it later would leave the player silent. The first
    // usable name stays for the life of this object.
    if (self && reply.ok() && !ao.isEmpty() && ao != QLatin1String("null"))
        audioOutput_ = ao;
}
