/*
 * Connects the tiles in QML to the screens they open. An index from QML is checked against the
 * home's current list, home_actions turns the item into a HomeAction, and start() runs it
 * detached. run() opens the screen, waits until it closes and then tells the shell through
 * returned(). The shell is held by QPointer and may vanish at any wait, so it is tested before
 * use.
 */
#include "home_page.h"

#include "base/detached.h"
#include "home_rows.h"
#include "home_screen.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_service.h"
#include "services/provider/runtime_config.h"
#include "services/provider/xtream_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

namespace {
QUrl searchScreen() { return QUrl(screen_url::kSearchScreen); }
QUrl watchSheet() { return QUrl(screen_url::kWatchMenuSheet); }

template <class T>
const T* at(const QList<T>& list, int index, int limit)
{
    // The limit is the number of tiles a row draws, so an index beyond it is refused even when the
    // list is longer. The pointer leads into the list and is good only while that list is
    // unchanged.
    return index >= 0 && index < list.size() && index < limit ? &list.at(index) : nullptr;
}
} // namespace

void HomePageState::setHome(HomeScreenState* home)
{
    if (home == home_)
        return;
    home_ = home;
    Q_EMIT homeChanged();
}

QString HomePageState::cleanName(const QString& name) { return RuntimeConfig::cleanName(name); }

// Lets the invokable methods return at once; the action is moved into the coroutine, so it does
// not depend on the caller.
void HomePageState::start(HomeAction action) { async::detached(run(std::move(action))); }

void HomePageState::openResume()
{
    if (!home_ || home_->resumeUrl().isEmpty())
        return;
    home_->dismissResume();
    start(home_actions::resumeCard(home_->resumeName(), home_->resumeUrl()));
}

void HomePageState::openHistory(int index)
{
    if (const WatchItem* entry = home_ ? at(home_->historyItems(), index, home_rows::kHistoryTiles) : nullptr)
        start(home_actions::history(*entry));
}

void HomePageState::showWatchMenu(int index)
{
    if (const WatchItem* entry = home_ ? at(home_->historyItems(), index, home_rows::kHistoryTiles) : nullptr)
        async::detached(_showWatchMenu(*entry));
}

void HomePageState::openFavorite(int index)
{
    if (const FavoriteItem* item = home_ ? at(home_->favoriteItems(), index, home_rows::kFavoriteTiles) : nullptr)
        start(home_actions::favorite(*item, home_->service()));
}

void HomePageState::openMovie(int index)
{
    // The featured lists belong to the sync object, so without it there is nothing to look up.
    if (!home_ || !home_->sync())
        return;
    if (const VodStream* m = at(home_->sync()->featuredMovies(), index, home_rows::kPosterTiles))
        start(home_actions::movie(*m, home_->service()));
}

void HomePageState::openSeries(int index)
{
    if (!home_ || !home_->sync())
        return;
    if (const SeriesInfo* s = at(home_->sync()->featuredSeries(), index, home_rows::kPosterTiles))
        start(home_actions::series(*s));
}

void HomePageState::openLive(int index)
{
    if (!home_ || !home_->sync())
        return;
    if (const LiveStream* c = at(home_->sync()->featuredLive(), index, home_rows::kLiveTiles))
        start(home_actions::live(*c, home_->service()));
}

// Needs no range check here: quickTile() gives Nothing for an unknown index and run() then does
// nothing.
void HomePageState::openQuick(int index) { start(home_actions::quickTile(index)); }

void HomePageState::selectTab(int tab)
{
    if (home_)
        home_->setTabIndex(tab);
}

QCoro::Task<> HomePageState::run(HomeAction action)
{
    QPointer<HomePageState> self(this);
    // Taken before the first wait, so the code after it can reach the shell without going through
    // this page, which may be gone by then.
    QPointer<HomeScreenState> home = home_;
    switch (action.kind) {
    case HomeAction::Nothing: co_return;
    case HomeAction::Tab:
        // A tab change opens no screen, so it ends here without calling returned().
        if (home)
            home->setTabIndex(action.tab);
        co_return;
    case HomeAction::Player: {
        co_await player_launch::open(action.player);
        break;
    }
    case HomeAction::Detail: {
        // Filled in at the last moment, since home_actions leaves the service out of the request.
        action.detail.service = home ? home->service() : nullptr;
        co_await detail_launch::open(std::move(action.detail));
        break;
    }
    case HomeAction::Search: {
        const QVariantMap props{{QStringLiteral("service"), QVariant::fromValue(home ? home->service() : nullptr)}};
        co_await UiHost::push(searchScreen(), props);
        break;
    }
    }
    // Reached once the opened screen has closed.
    if (home)
        home->returned();
}

QCoro::Task<> HomePageState::_showWatchMenu(WatchItem entry)
{
    QPointer<HomePageState> self(this);
    const QVariantMap props{{QStringLiteral("title"), RuntimeConfig::cleanName(entry.title)}};
    const QVariant answer = co_await UiHost::showDialog(watchSheet(), props);
    // A menu closed without a choice gives an invalid answer. The range check keeps the cast below
    // within the three entries, 0 for Resume to 2 for Remove.
    if (!self || !answer.isValid() || answer.toInt() < 0 || answer.toInt() > 2)
        co_return;
    const auto choice = static_cast<home_actions::WatchMenuEntry>(answer.toInt());
    if (choice == home_actions::WatchMenuEntry::Remove) {
        // Copied before the removal is awaited, for the page may be destroyed during it; after
        // that wait no member is used.
        QPointer<HomeScreenState> home = home_;
        co_await WatchHistory::remove(entry.url);
        // Started after the removal has finished, so the reload does not race with it.
        if (home)
            async::detached(home->loadHistory());
        co_return;
    }
    co_await self->run(home_actions::watchMenu(entry, choice));
}
