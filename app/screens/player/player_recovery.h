// The player's recovery ladders: playback errors, stalls, a stuck clock and a failed audio output.
#pragma once

#include "player/mpv_engine.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <optional>

class ClockTimer;
class PlayerQueue;
class PlayerResume;
class QObject;
class XtreamService;

// One entry of the engine's audio-device list.
struct AudioDevice {
    QString name;
    QString description;
};

namespace player_recovery {

QList<AudioDevice> devicesFrom(const QVariantList& list);
// The computer's own output: "builtin" in the name or "built-in" in the description, but never
// an HDMI or DisplayPort output, which Linux sound servers also call "Built-in Audio".
std::optional<AudioDevice> builtinDevice(const QList<AudioDevice>& devices);
// The output the TV retry tries again.
std::optional<AudioDevice> tvDevice(const QList<AudioDevice>& devices);
// The URL of step n (1..5) of the error ladder for the queue item's URL.
QString ladderUrl(const QString& url, int step);

} // namespace player_recovery

// What the recovery steps read of the screen and ask of it.
class PlayerRecoveryHost {
public:
    virtual MpvEngine* engine() const = 0;
    virtual bool isDisposed() const = 0;
    virtual bool currentIsLive() const = 0;
    virtual bool hasError() const = 0;
    virtual XtreamService* service() const = 0;
    virtual void showError(const QString& message) = 0;
    virtual void showLoading() = 0; // a recovery step opens again
    virtual QCoro::Task<MpvEngine::Reply> openInEngine(QString url) = 0;

protected:
    ~PlayerRecoveryHost() = default;
};

class PlayerRecovery {
public:
    static constexpr int kMaxStallReconnects = 30;

    // The timers are children of `owner`, and a step that outlives `owner` ends with it.
    PlayerRecovery(QObject& owner, PlayerRecoveryHost& host, const PlayerQueue& queue, PlayerResume& resume);
    ~PlayerRecovery();

    // An error line of the engine. The engine often recovers by itself (a hardware decoder that
    // falls back to software), so the line is held until the open is known to have failed: the
    // file ends in an error, or no frame follows within the stall limit. `file` is the engine's
    // playlist entry the line belongs to.
    void onEngineError(const QString& text, qint64 file);
    void onFileFailed(qint64 file, const QString& reason);
    void onProgress(qint64 file); // the position of `file` moved forward: frames are coming
    // One step of the error ladder for a failed open.
    QCoro::Task<void> handlePlaybackError(QString text, qint64 file);
    void armStallWatchdog();
    void cancelStallWatchdog();
    void onBufferingStall();
    QCoro::Task<void> boostBuffering();
    void startFreezeCheck();
    void stopTimers();
    void checkFreeze();
    QCoro::Task<void> reconnectFrozenStream();
    QCoro::Task<void> recoverFromAudioDeviceFailure();
    void scheduleTvAudioRetry();
    void cancelTvAudioRetry();
    // The engine's device list changed; a shrinking list puts the output back.
    void onAudioDevices(const QVariantList& devices);
    // Playback started: remember the output in use, so a restore goes back to it.
    QCoro::Task<void> rememberAudioOutput();

    // A new item opens: its stalls, audio retries and silenced output start from nothing.
    void resetForItem();
    void resetAttempts(); // the error ladder starts again at its first step
    void onFramesFlowing(); // playing again after buffering: the stall counts end
    void onLogMessage(const QString& prefix, const QString& level, const QString& text);

    bool stallPending() const;
    int retryAttempt() const { return retryAttempt_; }
    int stallReconnects() const { return stallReconnects_; }
    bool audioOnNull() const { return audioOnNull_; }
    bool bufferBoosted() const { return bufferBoosted_; }
    int freezeStage() const { return freezeStage_; }

private:
    QCoro::Task<void> onStallWatchdogFired();
    QCoro::Task<void> onTvAudioRetry();
    // Stop and reopen the current item, resuming an on-demand item where it was.
    QCoro::Task<void> reconnect();
    void showError(const QString& message);
    bool mounted() const;
    bool stepsFor(qint64 file) const;

    QObject& owner_;
    PlayerRecoveryHost& host_;
    const PlayerQueue& queue_;
    PlayerResume& resume_;
    int retryAttempt_ = 0;
    int stallReconnects_ = 0, tvAudioRetries_ = 0, audioDeviceCount_ = 0, audioUnitFailures_ = 0;
    bool audioOnNull_ = false;
    ClockTimer* stallTimer_;
    ClockTimer* freezeTimer_;
    ClockTimer* tvAudioRetryTimer_;
    qint64 stallPositionMs_ = 0;
    int stallCount_ = 0;
    qint64 stallWindowStart_ = 0; // ms since the epoch
    bool bufferBoosted_ = false;
    qint64 freezeRefPositionMs_ = 0;
    qint64 freezeRefTime_;
    int freezeStage_ = 0;
    qint64 lastAudioRecovery_ = 0;
    QList<AudioDevice> devices_;
    QString audioOutput_; // "current-ao" when playback started
    qint64 steppedFile_ = -1; // the failed open the ladder last stepped for
    struct HeldError {
        QString text;
        qint64 file;
    };
    std::optional<HeldError> held_; // the first error line of an open not yet known to have failed
    ClockTimer* heldTimer_;
    void stepForHeld(); // the held error's open failed
};
