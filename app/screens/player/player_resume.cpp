/*
 * Keeps the viewer's place in an item: seeks to a saved position once, seeks back when a stream
 * falls to its start, writes watch history and marks items completed. start() or resumeAt() sets
 * the target that doResume() uses up, and both that seek and a user's seek arm the guard that
 * keepGuard() checks against reported positions. leaveItem() clears this state between items and
 * raises item_, so that a write still running for the old item cannot change the new one's values.
 */
#include "player_resume.h"

#include "base/clock.h"
#include "base/detached.h"
#include "player/mpv_engine.h"
#include "player_queue.h"
#include "services/user/watch_history.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

constexpr qint64 kSaveEveryMs = 10000;
constexpr qint64 kKeepForMs = 12000;
constexpr qint64 kKeepAboveMs = 30000;
constexpr qint64 kRestartedBelowMs = 3000;
constexpr int kKeepSeeksMax = 5;
constexpr qint64 kKeepSpacingMs = 1200;
constexpr qint64 kKeepNearEndMs = 15000;
constexpr qint64 kEndWindowMs = 12000;
// The share of the duration at which an item that is left counts as finished: for 7200000 ms that
// is from 6624000 ms on. The end-of-file path uses kEndWindowMs instead.
constexpr double kFinishedAt = 0.92;

// History writes and completion marks fail silently.
QCoro::Task<void> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace

bool PlayerResume::mounted() const { return !host_.isDisposed(); }

void PlayerResume::userSeek(qint64 ms)
{
    // Blocks a resume that is still pending, which would otherwise pull the user away from the
    // place just chosen.
    userSeeked_ = true;
    armPositionKeep(ms);
}

void PlayerResume::resumeAt(qint64 ms)
{
    resumePositionMs_ = ms;
    resumeDone_ = false;
    userSeeked_ = false;
}

QCoro::Task<void> PlayerResume::doResume()
{
    if (resumeDone_ || resumePositionMs_ <= 0 || !mounted() || userSeeked_)
        co_return;
    // Set before the seek is awaited: the playing and the duration events can both lead here, and
    // only the first may seek.
    resumeDone_ = true;
    const qint64 target = resumePositionMs_;
    // Armed before the seek, so a fall to the start while the seek is still running is already
    // caught.
    armPositionKeep(target);
    co_await host_.engine()->seek(target); // a rejected seek is not repeated
}

void PlayerResume::armPositionKeep(qint64 targetMs)
{
    keepTargetMs_ = targetMs;
    keepUntil_ = Clock::nowMs() + kKeepForMs;
    // Zero makes the first corrective seek due at once; kKeepSpacingMs counts only between later
    // ones.
    lastKeepSeek_ = 0;
    keepSeeks_ = 0;
}

void PlayerResume::disarmKeep()
{
    // A target of zero fails the kKeepAboveMs test, which alone is enough to keep the guard quiet.
    keepTargetMs_ = 0;
    keepUntil_ = 0;
    lastKeepSeek_ = 0;
    keepSeeks_ = 0;
}

void PlayerResume::keepGuard(qint64 ms)
{
    const qint64 now = Clock::nowMs();
    const qint64 duration = host_.durationMs();
    // With a duration of 100000 and a target of 90000 only 10000 ms remain, so the guard stays
    // out. An unknown duration does not count as near the end.
    const bool nearEnd = duration >= 1 && duration - keepTargetMs_ <= kKeepNearEndMs;
    // With a target of 600000, a report of 500 ms soon after arming seeks back to 600000. This is
    // tried at most five times, more than 1.2 s apart and within 12 s of arming. Targets of 30 s
    // or less are not defended.
    if (keepTargetMs_ > kKeepAboveMs && ms < kRestartedBelowMs && keepSeeks_ < kKeepSeeksMax && now < keepUntil_ &&
        now - lastKeepSeek_ > kKeepSpacingMs && !nearEnd) {
        async::detached(host_.engine()->seek(keepTargetMs_));
        ++keepSeeks_;
        lastKeepSeek_ = now;
    }
}

void PlayerResume::periodicSave(qint64 previousMs, qint64 ms)
{
    // The distance is absolute so that saving goes on after a jump back: last saved at 600000 and
    // now playing on from 100000, the next forward report writes.
    if (ms > previousMs && qAbs(ms - lastSavedPosition_) >= kSaveEveryMs) {
        async::detached(savePosition(ms));
        host_.pushRemoteState();
    }
}

QCoro::Task<bool> PlayerResume::savePosition(std::optional<qint64> atMs, std::optional<int> index)
{
    // Nothing to write counts as success: live items, an index outside the queue and positions
    // under 10 s all return true.
    if (host_.currentIsLive())
        co_return true;
    const int i = index.value_or(queue_.index());
    if (i < 0 || i >= queue_.items().size())
        co_return true;
    const qint64 position = atMs.value_or(host_.positionMs());
    // Whole seconds are compared: 9999 ms gives 9 and is skipped, 10000 ms is written.
    if (position / 1000 < 10)
        co_return true;
    // Item and item_ are copied before the wait, because the queue can move while the write runs.
    const PlayerItem item = queue_.items().at(i);
    const quint64 itemAtCall = item_;
    QPointer<QObject> self(&owner_);
    host_.saveStarting();
    try {
        co_await WatchHistory::addOrUpdate(item.title, item.url, QStringLiteral("media"), item.icon, position,
                                           host_.durationMs(), item.seriesId);
    } catch (...) {
        // No member is touched here, since the owner may have ended during the write.
        co_return false;
    }
    // A write of an item already left completes after the move: it is not the new item's.
    if (self && itemAtCall == item_)
        lastSavedPosition_ = position;
    co_return true;
}

void PlayerResume::markCurrentFinishedIfNearEnd()
{
    const PlayerQueue& queue = queue_;
    if (host_.currentIsLive() || !queue.hasCurrent())
        return;
    // The duration test also keeps the division from running on zero.
    if (host_.durationMs() > 0 && double(host_.positionMs()) / double(host_.durationMs()) >= kFinishedAt)
        async::detached(quietly(WatchHistory::markCompleted(queue.current().url)));
}

void PlayerResume::onEndOfFile()
{
    // For an item of 60000 ms an end reported at 47999 is ignored and one at 48000 counts, so a
    // stream that breaks off midway is neither marked nor advanced.
    if (host_.durationMs() < 1 || host_.positionMs() < host_.durationMs() - kEndWindowMs)
        return;
    PlayerQueue& queue = queue_;
    if (queue.hasCurrent() && !host_.currentIsLive())
        async::detached(quietly(WatchHistory::markCompleted(queue.current().url)));
    // Applies to live items too; only the completion mark above leaves them out. The advancing()
    // test avoids a second step while the queue is already moving.
    if (queue.hasNext() && !queue.advancing() && host_.autoplayNext())
        queue.playNext();
}

void PlayerResume::leaveItem(int index)
{
    async::detached(savePosition(std::nullopt, index)); // takes the item left's values now
    lastSavedPosition_ = 0;
    // Raised only after the save above has taken its copy, so when that write completes its number
    // no longer matches and lastSavedPosition_ stays at zero.
    ++item_;
    // The next item never seeks to the previous one's place: no pending resume, no user seek,
    // no keep-guard.
    resumePositionMs_ = 0;
    resumeDone_ = true;
    userSeeked_ = false;
    disarmKeep();
}

QString PlayerResume::favoriteKind(const QString& url)
{
    // A URL with none of the three path parts counts as live.
    if (url.contains(QLatin1String("/live/")))
        return QStringLiteral("live");
    if (url.contains(QLatin1String("/movie/")))
        return QStringLiteral("movie");
    if (url.contains(QLatin1String("/series/")))
        return QStringLiteral("series");
    return QStringLiteral("live");
}

qint64 PlayerResume::favoriteId(const QString& url)
{
    // A URL ending in "/movie/a/b/123.mkv" gives 123. With no extension, with a query after it, or
    // with a number too large for qint64 the result is 0.
    static const QRegularExpression id(QStringLiteral("/(\\d+)\\.\\w+$"));
    const auto m = id.match(url);
    bool ok = false;
    const qint64 value = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    return ok ? value : 0;
}
