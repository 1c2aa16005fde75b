#include "player_launch.h"

#include "services/provider/xtream_service.h"
#include "services/ui/pip_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <QUrl>
#include <QVariantMap>

namespace player_launch {

QVariantMap properties(const PlayerRequest& r)
{
    QVariantList playlist;
    for (const PlayerItem& i : r.playlist)
        playlist.append(QVariantMap{{"title", i.title}, {"url", i.url}, {"icon", i.icon}, {"seriesId", i.seriesId}});
    QVariantMap p{{"title", r.title},
                  {"url", r.url},
                  {"icon", r.icon},
                  {"playlist", playlist},
                  {"startIndex", r.startIndex},
                  {"startPositionMs", r.startPositionMs},
                  {"seriesId", r.seriesId},
                  {"service", QVariant::fromValue(r.service.data())}};
    if (r.liveStreamId)
        p.insert(QStringLiteral("liveStreamId"), *r.liveStreamId);
    return p;
}

QCoro::Task<void> open(PlayerRequest request)
{
    // One engine at a time: two would play over each other and open a second provider
    // connection, which one-connection accounts refuse. Closing writes the card's history.
    if (PipService::active())
        PipService::close();
    const QVariantMap props = properties(request);
    auto popped = UiHost::push(QUrl(screen_url::kPlayerScreen), props);
    co_await popped;
}

} // namespace player_launch
