#include "player_pip.h"

#include "base/detached.h"
#include "player/mpv_engine.h"
#include "player/mpv_video_item.h"
#include "player_launch.h"
#include "player_overlay.h"
#include "player_remote.h"
#include "player_screen.h"
#include "services/ui/navigator.h"
#include "services/ui/pip_service.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

#include <QPointer>

PlayerRequest PlayerPip::reopenRequest(const PlayerScreenState& p, qint64 positionMs)
{
    const PlayerItem item = p.currentItem();
    PlayerRequest r;
    r.title = item.title;
    r.url = item.url;
    r.icon = item.icon;
    r.playlist = p.items();
    r.startIndex = p.index();
    r.seriesId = item.seriesId;
    r.liveStreamId = p.liveStreamId();
    r.service = p.service();
    r.startPositionMs = item.url.contains(QLatin1String("/live/")) ? 0 : positionMs;
    return r;
}

QCoro::Task<void> PlayerPip::enter(PlayerScreenState& p)
{
    QPointer<PlayerScreenState> self(&p);
    if (!p.isOpen() || !p.engine() || p.handedToPip())
        co_return;
    p.overlay()->setControlsVisible(false);
    const PlayerItem item = p.currentItem();
    auto* video = p.screenItem() ? p.screenItem()->findChild<MpvVideoItem*>(QStringLiteral("playerVideo")) : nullptr;
    // Built now, while the screen's queue and inputs are still here.
    const PlayerRequest reopen = reopenRequest(p, 0);
    auto expand = [reopen] {
        PlayerRequest r = reopen;
        const qint64 position = PipService::player() ? PipService::player()->positionMs() : 0;
        PipService::close();
        if (!r.url.contains(QLatin1String("/live/")))
            r.startPositionMs = position;
        async::detached(player_launch::open(std::move(r)));
    };
    // The provider's titles often repeat the series name; the card shows what the player showed.
    if (!PipService::enter(p.screenItem(), video, expand, p.engine(), item, p.displayTitle(), p.currentIsLive()))
        co_return;
    p.setHandedToPip(true);
    if (p.positionMs() / 1000 >= 10) {
        try {
            co_await WatchHistory::addOrUpdate(item.title, item.url, QStringLiteral("media"), item.icon, p.positionMs(),
                                               p.durationMs(), item.seriesId);
        } catch (...) {
        }
    }
    if (!self || self->isDisposed())
        co_return;
    Q_EMIT self->popRequested();
    // The card carries on playing: the player's own exit (its history write, the resume reminder)
    // must not run on the way out.
    if (auto* nav = UiHost::navigator(); nav && self->screenItem() && nav->currentScreen() == self->screenItem()) {
        nav->setPopGuard(self->screenItem(), {});
        nav->pop();
    }
}
