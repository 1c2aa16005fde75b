// What the item offers the controls (its buttons, its title, the live programme box), the
// overlay's start and the play/pause of every screen.
#include "player_overlay.h"
#include "player_queue.h"
#include "player_remote.h"
#include "player_screen.h"

#include "base/clock.h"
#include "base/detached.h"
#include "services/provider/runtime_config.h"

#include <QPointer>

namespace {

// One second is the longest the programme box lags the clock while the tick drives it.
constexpr auto kEpgTick = std::chrono::seconds(1);

} // namespace

// Call once per screen: each call makes another timer owned by the screen and overwrites the
// pointer, so an earlier one would go on ticking.
void PlayerScreenState::startControlTimers()
{
    // The programme box keeps its now, next and progress current while it shows, also when the
    // position stands still (paused, stalled).
    epgTick_ = new ClockTimer(this);
    epgTick_->setInterval(kEpgTick);
    connect(epgTick_, &ClockTimer::timeout, this, [this] {
        if (overlay_->controlsShown() && !programmeBox().isEmpty())
            redraw(Item);
    });
    epgTick_->start();
    overlay_->start();
}

bool PlayerScreenState::prevEnabled() const { return queue_->hasPrevious(); }

bool PlayerScreenState::nextEnabled() const { return queue_->hasNext(); }

QCoro::Task<void> PlayerScreenState::_restoreSystemUI()
{
    co_return; // orientation and system overlays do not exist on a desktop
}

void PlayerScreenState::togglePlayPauseEverywhere()
{
    if (!opened_ || disposed_ || !player_)
        return;
    // Read before the command goes out, because cycling flips the pause state and the remote side
    // is told what was playing before the press.
    const bool wasPlaying = !player_->paused();
    async::detached(player_->command({QStringLiteral("cycle"), QStringLiteral("pause")}));
    remote_->mirrorPlayPause(wasPlaying);
}

void PlayerScreenState::requestPop() { exitPlayer(); }

bool PlayerScreenState::currentIsLocalFile() const
{
    const QString url = currentItem().url;
    return url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("file://"));
}

bool PlayerScreenState::hasEpisodeQueue() const { return !currentIsLive() && queue_->items().size() >= 2; }

bool PlayerScreenState::channelButtons() const { return currentIsLive() && queue_->items().size() > 1; }

QString PlayerScreenState::displayTitle() const { return dedupeTitle(RuntimeConfig::cleanName(currentTitle())); }

QCoro::Task<void> PlayerScreenState::_loadEpg()
{
    if (epgRequested_ || !service_ || !liveStreamId_)
        co_return;
    // Set before the await, so a second call made while the request is under way returns at once.
    epgRequested_ = true;
    // This copy of the shared pointer keeps the service alive across the await, even if the screen
    // lets go of its own.
    auto service = service_;
    QPointer<PlayerScreenState> self(this);
    QList<EpgProgram> list;
    try {
        list = co_await service->getShortEpg(*liveStreamId_, 2);
    } catch (...) {
        co_return;
    }
    // The screen can be destroyed during the await, so the guard is tested before any member is
    // read.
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
        // The first match fills each slot. At 20:15, a 19:00 to 20:00 entry fills neither, 20:00
        // to 21:00 becomes now, and 21:00 to 22:00 becomes next, shown as "at 21:00".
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
