// What each tile of the home page opens: the player, a title's detail page, a tab or the search
// screen. The choice is made apart from the opening so every kind can be checked.
#pragma once

#include "models/catalogue_records.h"
#include "models/favorite_item.h"
#include "models/watch_item.h"
#include "screens/detail/detail_launch.h"
#include "screens/player/player_launch.h"

#include <QString>

class XtreamService;

struct HomeAction {
    enum Kind { Nothing, Player, Detail, Tab, Search };
    Kind kind = Nothing;
    PlayerRequest player; // Player
    DetailRequest detail; // Detail; the page runs it with the home's service
    int tab = 0;          // Tab
};

namespace home_actions {

// The player as the home page opens it: start index 0, no queue, no live stream id, no service.
HomeAction play(const QString& title, const QString& url, const QString& icon, qint64 startMs = 0, qint64 seriesId = 0);

// A title's detail page, movie, series or episode alike.
HomeAction detail(const QString& title, const QString& streamUrl, const QString& cover, qint64 resumeMs,
                  qint64 seriesId, const QString& rawName);

HomeAction resumeCard(const QString& name, const QString& url);
HomeAction history(const WatchItem& entry);
HomeAction favorite(const FavoriteItem& item, const XtreamService* service);
HomeAction movie(const VodStream& movie, const XtreamService* service);
HomeAction series(const SeriesInfo& series);
HomeAction live(const LiveStream& channel, const XtreamService* service);
HomeAction quickTile(int index); // "Live TV", "Movies", "Series", "Guide", "Search"

// The watch menu's entries, in their order.
enum class WatchMenuEntry { Resume, FromBeginning, Remove };
HomeAction watchMenu(const WatchItem& entry, WatchMenuEntry choice); // Nothing for Remove

} // namespace home_actions
