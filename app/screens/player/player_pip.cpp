#include "player_pip.h"

#include "base/detached.h"
#include "player/mpv_engine.h"
#include "player/mpv_video_item.h"
#include "player_launch.h"
#include "player_remote.h"
#include "player_screen.h"
#include "services/ui/navigator.h"
#include "services/ui/pip_service.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

#include <QPointer>

PlayerRequest PlayerPip::reopenRequest(const PlayerScreenState& p, qint64 positionMs)
{
    const PlayerItem item = PlayerRemote::currentItem(p);
    PlayerRequest r;
    r.title = item.title;
    r.url = item.url;
    r.icon = item.icon;
    r.playlist = p.items_;
    r.startIndex = p.index_;
    r.seriesId = item.seriesId;
    r.liveStreamId = p.liveStreamId_;
    r.service = p.service();
    r.startPositionMs = item.url.contains(QLatin1String("/live/")) ? 0 : positionMs;
    return r;
}

QCoro::Task<void> PlayerPip::enter(PlayerScreenState& p)
{
    QPointer<PlayerScreenState> self(&p);
    if (!p.opened_ || p.disposed_ || !p.player_ || p.handedToPip_)
        co_return;
    p.controlsVisible_ = false;
    p.redraw();
    const PlayerItem item = PlayerRemote::currentItem(p);
    auto* video = p.screen_ ? p.screen_->findChild<MpvVideoItem*>(QStringLiteral("playerVideo")) : nullptr;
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
    if (!PipService::enter(p.screen_, video, expand, p.player_.get(), item, p._currentIsLive()))
        co_return;
    p.handedToPip_ = true;
    if (p.positionMs_ / 1000 >= 10) {
        try {
            auto writing = WatchHistory::addOrUpdate(item.title, item.url, QStringLiteral("media"), item.icon,
                                                     p.positionMs_, p.durationMs_, item.seriesId);
            co_await std::move(writing);
        } catch (...) {
        }
    }
    if (!self || self->disposed_)
        co_return;
    Q_EMIT self->popRequested();
    // The card carries on playing: the player's own exit (its history write, the resume reminder)
    // must not run on the way out.
    if (auto* nav = UiHost::navigator(); nav && self->screen_ && nav->currentScreen() == self->screen_) {
        nav->setPopGuard(self->screen_, {});
        nav->pop();
    }
}
