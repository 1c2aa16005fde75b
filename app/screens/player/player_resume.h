// The player's place: the resume seek, the keep-guard, watch-history writes, completion, queue
// moves, and the short guide looked up at opening.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class PlayerScreenState;

class PlayerResume {
public:
    explicit PlayerResume(PlayerScreenState& state) : s_(state) {}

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
    void playNext();
    void playPrev();
    // Leaves the current item for `index`: the history write of the item left, then the open.
    // The episode list keeps a dismissed next-episode card dismissed.
    void moveTo(int index, bool resetDismissed = true);
    QCoro::Task<void> loadEpg();

    qint64 lastSavedPosition() const { return lastSavedPosition_; }
    bool advancing() const { return advancing_; }
    int keepSeeks() const { return keepSeeks_; }

    // The favourite look-up of a play URL: its kind and the id before the final extension.
    static QString favoriteKind(const QString& url);
    static qint64 favoriteId(const QString& url);

private:
    bool mounted() const;

    PlayerScreenState& s_;
    qint64 keepTargetMs_ = 0;
    qint64 keepUntil_ = 0, lastKeepSeek_ = 0; // ms since the epoch
    int keepSeeks_ = 0;
    qint64 lastSavedPosition_ = 0;
    bool advancing_ = false;
    quint64 item_ = 0; // bumped by every queue move; a late write of an item left is not ours
};
