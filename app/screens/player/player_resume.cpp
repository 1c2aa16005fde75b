#include "player_resume.h"

#include "base/clock.h"
#include "base/detached.h"
#include "player_screen.h"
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

bool PlayerResume::mounted() const
{
    return !s_.disposed_;
}

QCoro::Task<void> PlayerResume::doResume()
{
    if (s_.resumeDone_ || s_.resumePositionMs_ <= 0 || !mounted() || s_.userSeeked_)
        co_return;
    s_.resumeDone_ = true;
    const qint64 target = s_.resumePositionMs_;
    armPositionKeep(target);
    auto seek = s_.player_->seek(target); // a rejected seek is not repeated
    co_await std::move(seek);
}

void PlayerResume::armPositionKeep(qint64 targetMs)
{
    keepTargetMs_ = targetMs;
    keepUntil_ = Clock::nowMs() + kKeepForMs;
    lastKeepSeek_ = 0;
    keepSeeks_ = 0;
}

void PlayerResume::disarmKeep()
{
    keepTargetMs_ = 0;
    keepUntil_ = 0;
    lastKeepSeek_ = 0;
    keepSeeks_ = 0;
}

void PlayerResume::keepGuard(qint64 ms)
{
    const qint64 now = Clock::nowMs();
    const qint64 duration = s_.durationMs_;
    const bool nearEnd = duration >= 1 && duration - keepTargetMs_ <= kKeepNearEndMs;
    if (keepTargetMs_ > kKeepAboveMs && ms < kRestartedBelowMs && keepSeeks_ < kKeepSeeksMax && now < keepUntil_
        && now - lastKeepSeek_ > kKeepSpacingMs && !nearEnd) {
        async::detached(s_.player_->seek(keepTargetMs_));
        ++keepSeeks_;
        lastKeepSeek_ = now;
    }
}

void PlayerResume::periodicSave(qint64 previousMs, qint64 ms)
{
    if (ms > previousMs && qAbs(ms - lastSavedPosition_) >= kSaveEveryMs) {
        async::detached(savePosition(ms));
        s_._pushRemoteState();
    }
}

QCoro::Task<bool> PlayerResume::savePosition(std::optional<qint64> atMs, std::optional<int> index)
{
    if (s_._currentIsLive())
        co_return true;
    const int i = index.value_or(s_.index_);
    if (i < 0 || i >= s_.items_.size())
        co_return true;
    const qint64 position = atMs.value_or(s_.positionMs_);
    if (position / 1000 < 10)
        co_return true;
    const PlayerItem item = s_.items_.at(i);
    const quint64 itemAtCall = item_;
    QPointer<PlayerScreenState> self(&s_);
    Q_EMIT s_.savePositionWanted();
    try {
        auto write = WatchHistory::addOrUpdate(item.title, item.url, QStringLiteral("media"), item.icon, position,
                                               s_.durationMs_, item.seriesId);
        co_await std::move(write);
    } catch (...) {
        co_return false;
    }
    // A write of an item already left completes after the move: it is not the new item's.
    if (self && itemAtCall == item_)
        lastSavedPosition_ = position;
    co_return true;
}

void PlayerResume::markCurrentFinishedIfNearEnd()
{
    if (s_._currentIsLive() || s_.index_ < 0 || s_.index_ >= s_.items_.size())
        return;
    if (s_.durationMs_ > 0 && double(s_.positionMs_) / double(s_.durationMs_) >= kFinishedAt)
        async::detached(quietly(WatchHistory::markCompleted(s_.items_.at(s_.index_).url)));
}

void PlayerResume::onEndOfFile()
{
    if (s_.durationMs_ < 1 || s_.positionMs_ < s_.durationMs_ - kEndWindowMs)
        return;
    if (s_.index_ >= 0 && s_.index_ < s_.items_.size() && !s_._currentIsLive())
        async::detached(quietly(WatchHistory::markCompleted(s_.items_.at(s_.index_).url)));
    if (s_.index_ < s_.items_.size() - 1 && !advancing_ && s_.autoplayNext_)
        playNext();
}

void PlayerResume::playNext()
{
    if (advancing_ || s_.index_ >= s_.items_.size() - 1)
        return;
    markCurrentFinishedIfNearEnd();
    advancing_ = true;
    moveTo(s_.index_ + 1);
    Clock::callAfter(std::chrono::seconds(2), &s_, [this] { advancing_ = false; });
}

void PlayerResume::playPrev()
{
    if (s_.index_ <= 0)
        return;
    moveTo(s_.index_ - 1);
}

void PlayerResume::moveTo(int index, bool resetDismissed)
{
    async::detached(savePosition(std::nullopt, s_.index_)); // takes the item left's values now
    lastSavedPosition_ = 0;
    if (resetDismissed)
        s_.dismissedNextIndex_ = -1;
    ++item_;
    s_.index_ = index;
    s_.retryAttempt_ = 0;
    // The next item never seeks to the previous one's place: no pending resume, no user seek,
    // no keep-guard.
    s_.resumePositionMs_ = 0;
    s_.resumeDone_ = true;
    s_.userSeeked_ = false;
    disarmKeep();
    async::detached(s_._play(s_.items_.at(index).url));
    s_.redraw();
}

QCoro::Task<void> PlayerResume::loadEpg()
{
    if (s_.epgRequested_ || !s_.service_ || !s_.liveStreamId_)
        co_return;
    s_.epgRequested_ = true;
    auto service = s_.service_;
    QPointer<PlayerScreenState> self(&s_);
    QList<EpgProgram> list;
    try {
        auto request = service->getShortEpg(*s_.liveStreamId_, 2);
        list = co_await std::move(request);
    } catch (...) {
        co_return;
    }
    if (!self || !mounted() || list.isEmpty())
        co_return;
    s_.epg_ = list;
    s_.redraw();
}

QString PlayerResume::favoriteKind(const QString& url)
{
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
    static const QRegularExpression id(QStringLiteral("/(\\d+)\\.\\w+$"));
    const auto m = id.match(url);
    bool ok = false;
    const qint64 value = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    return ok ? value : 0;
}
