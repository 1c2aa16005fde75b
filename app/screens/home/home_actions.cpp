/*
 * Translates what was chosen on the home page into a HomeAction value, without opening or fetching
 * anything itself. The functions for titles and channels build their result through play() or
 * detail(), and a choice with nothing to open gives a default HomeAction, whose kind is Nothing.
 * The service is needed just to build stream URLs; where it is null and no URL is stored, the URL
 * stays empty.
 */
#include "home_actions.h"

#include "services/provider/runtime_config.h"
#include "services/provider/xtream_service.h"

namespace home_actions {

HomeAction play(const QString& title, const QString& url, const QString& icon, qint64 startMs, qint64 seriesId)
{
    HomeAction a;
    a.kind = HomeAction::Player;
    a.player.title = title;
    a.player.url = url;
    a.player.icon = icon;
    a.player.startPositionMs = startMs;
    a.player.seriesId = seriesId;
    return a;
}

HomeAction detail(const QString& title, const QString& streamUrl, const QString& cover, qint64 resumeMs,
                  qint64 seriesId, const QString& rawName)
{
    HomeAction a;
    a.kind = HomeAction::Detail;
    a.detail.title = title;
    a.detail.streamUrl = streamUrl;
    a.detail.cover = cover;
    a.detail.resumePositionMs = resumeMs;
    a.detail.seriesId = seriesId;
    a.detail.rawName = rawName;
    return a;
}

HomeAction resumeCard(const QString& name, const QString& url) { return play(name, url, QString()); }

HomeAction history(const WatchItem& entry)
{
    const QString icon = entry.icon.value_or(QString());
    // A live channel is recognised by its URL path and plays straight away. Other entries go to
    // the detail page, which receives the saved position.
    if (entry.url.contains(QLatin1String("/live/")))
        return play(entry.title, entry.url, icon);
    return detail(entry.title, entry.url, icon, entry.positionMs, entry.seriesId, QString());
}

HomeAction favorite(const FavoriteItem& item, const XtreamService* service)
{
    const QString icon = item.icon.value_or(QString());
    if (item.type == QLatin1String("live")) {
        QString url = item.url;
        // A stored URL wins; the service builds one from the id when the favourite has none.
        if (url.isEmpty() && service)
            url = service->getLiveUrl(item.id);
        return play(RuntimeConfig::cleanName(item.name), url, icon);
    }
    if (item.type == QLatin1String("movie"))
        return detail(item.name, item.url, icon, 0, 0, QString());
    // A series has no stream of its own, so the URL is empty and the favourite's id is passed as
    // the series id.
    if (item.type == QLatin1String("series"))
        return detail(item.name, QString(), icon, 0, item.id, QString());
    // An unknown type opens nothing.
    return {};
}

HomeAction movie(const VodStream& m, const XtreamService* service)
{
    const QString url = service ? service->getVodUrl(m.streamId, m.containerExtension) : QString();
    // The name goes along twice: cleaned as the title, and as received for rawName.
    return detail(RuntimeConfig::cleanName(m.name), url, m.streamIcon, 0, 0, m.name);
}

HomeAction series(const SeriesInfo& s)
{
    return detail(RuntimeConfig::cleanName(s.name), QString(), s.cover, 0, s.seriesId, s.name);
}

HomeAction live(const LiveStream& channel, const XtreamService* service)
{
    const QString url = service ? service->getLiveUrl(channel.streamId) : QString();
    return play(RuntimeConfig::cleanName(channel.displayName()), url, channel.streamIcon);
}

HomeAction quickTile(int index)
{
    HomeAction a;
    // Tiles 0 to 3 open tabs 1 to 4, so tile 2 selects tab 3. Tile 4 is the search, and other
    // indexes leave Nothing.
    if (index >= 0 && index < 4) {
        a.kind = HomeAction::Tab;
        a.tab = index + 1;
    } else if (index == 4) {
        a.kind = HomeAction::Search;
    }
    return a;
}

HomeAction watchMenu(const WatchItem& entry, WatchMenuEntry choice)
{
    const QString icon = entry.icon.value_or(QString());
    // Resume and FromBeginning differ only in the start position. Both go straight to the player,
    // where history() sends an entry that is not live to its detail page.
    switch (choice) {
    case WatchMenuEntry::Resume: return play(entry.title, entry.url, icon, entry.positionMs, entry.seriesId);
    case WatchMenuEntry::FromBeginning: return play(entry.title, entry.url, icon, 0, entry.seriesId);
    // Removal opens no screen; the home page deletes the entry itself and does not call this for
    // it.
    case WatchMenuEntry::Remove: break;
    }
    return {};
}

} // namespace home_actions
