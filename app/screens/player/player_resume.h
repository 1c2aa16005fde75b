// The player's place: the resume seek, the keep-guard, watch-history writes and completion.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class MpvEngine;
class PlayerQueue;
class QObject;

// What the resume side reads of the screen and tells it.
class PlayerResumeHost {
public:
    virtual MpvEngine* engine() const = 0;
    virtual bool isDisposed() const = 0;
    virtual bool currentIsLive() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual bool autoplayNext() const = 0;
    virtual void pushRemoteState() = 0;
    virtual void saveStarting() = 0; // a history write starts

protected:
    ~PlayerResumeHost() = default;
};

class PlayerResume {
public:
    // `owner` outlives every write this starts only while it exists: its end ends theirs.
    PlayerResume(QObject& owner, PlayerResumeHost& host, PlayerQueue& queue) : owner_(owner), host_(host), queue_(queue)
    {
    }

    void start(qint64 startPositionMs) { resumePositionMs_ = startPositionMs; }
    // A resume seek is still to come once the duration is known.
    bool pending() const { return !resumeDone_ && resumePositionMs_ > 0; }
    // A seek the user asked for: no resume after it, and the keep-guard holds its target.
    void userSeek(qint64 ms);
    // A reconnect sets its own target, so an earlier user seek must not block it.
    void resumeAt(qint64 ms);
    QCoro::Task<void> doResume();
    void armPositionKeep(qint64 targetMs);
    void disarmKeep();
    // Before the position listener stores `ms`: puts a stream that restarted at zero back.
    void keepGuard(qint64 ms);
    // After it stored a forward move: the write at every 10 s of position change.
    void periodicSave(qint64 previousMs, qint64 ms);
    // One watch-history write; false only when the write was made and failed.
    QCoro::Task<bool> savePosition(std::optional<qint64> atMs = std::nullopt, std::optional<int> index = std::nullopt);
    void markCurrentFinishedIfNearEnd();
    void onEndOfFile();
    // The queue leaves the item at `index`: its history write, and no place carried to the next.
    void leaveItem(int index);

    qint64 lastSavedPosition() const { return lastSavedPosition_; }
    qint64 resumePositionMs() const { return resumePositionMs_; }
    bool resumeDone() const { return resumeDone_; }
    bool userSeeked() const { return userSeeked_; }
    int keepSeeks() const { return keepSeeks_; }

    // The favourite look-up of a play URL: its kind and the id before the final extension.
    static QString favoriteKind(const QString& url);
    static qint64 favoriteId(const QString& url);

private:
    bool mounted() const;

    QObject& owner_;
    PlayerResumeHost& host_;
    PlayerQueue& queue_;
    qint64 resumePositionMs_ = 0;
    bool resumeDone_ = false, userSeeked_ = false;
    qint64 keepTargetMs_ = 0;
    qint64 keepUntil_ = 0, lastKeepSeek_ = 0; // ms since the epoch
    int keepSeeks_ = 0;
    qint64 lastSavedPosition_ = 0;
    quint64 item_ = 0; // bumped by every queue move; a late write of an item left is not ours
};
