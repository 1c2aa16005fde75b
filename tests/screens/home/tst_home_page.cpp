// The home page's tiles and top bar: what each tile opens, the profile picker, the add-profile
// dialog and the profile switch, in a window with the dialog host.
#include "base/clock.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_top_bar.h"
#include "screens/player/player_screen.h"
#include "services/provider/xtream_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/favorites_service.h"
#include "services/user/profile_service.h"
#include "services/user/stored_url.h"
#include "services/user/watch_history.h"

#include "test_home.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// A static QML plugin has to be imported by name; without this line "import Quendal" in the scenes
// below would not find the module's types.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

using Kind = HomeAction::Kind;
// The kind is a column of the tile table, so its values travel through QVariant and the type must
// be known to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(HomeAction::Kind)

namespace {

// One account shared by the table and by actionFor(), so that the URLs expected and the URLs built
// come from the same server, user and password. It is created on the first call, from inside a
// test, and is not deleted, so references to it hold until the process ends.
const XtreamService& service()
{
    static XtreamService* s = new XtreamService(XtreamConfig{
        QStringLiteral("Demo"), QStringLiteral("http://tv.example"), QStringLiteral("u"), QStringLiteral("p")});
    return *s;
}

// A history entry stopped at 90 of 200 seconds. The type is not set, so in the rows below the URL
// and the series id are what differ between a channel, a film and an episode. The 90000 comes back
// as startMs wherever a tile resumes, and the icon as the cover.
WatchItem watched(const QString& title, const QString& url, qint64 seriesId = 0)
{
    WatchItem w;
    w.title = title;
    w.url = url;
    w.icon = QStringLiteral("http://img/w.jpg");
    w.positionMs = 90000;
    w.durationMs = 200000;
    w.seriesId = seriesId;
    return w;
}

// The name is built from the id, so id 5 is expected as "Fav 5" in the table. Without a URL, a
// live favourite has to get its address from the service.
FavoriteItem favourite(qint64 id, const QString& type, const QString& url = {})
{
    FavoriteItem f;
    f.id = id;
    f.type = type;
    f.name = QStringLiteral("Fav %1").arg(id);
    f.url = url;
    return f;
}

// Builds the action for the name in a row's first column. The table holds only names, so the code
// under test runs inside the test function and not while the table is being filled. A new name
// needs a branch here as well as a row; a name without one gives a default HomeAction.
HomeAction actionFor(const QString& which)
{
    const QString movieUrl = QStringLiteral("http://tv.example/movie/u/p/31.mkv");
    if (which == "history live")
        return home_actions::history(watched("News", "http://tv.example/live/u/p/5.ts"));
    if (which == "history movie")
        return home_actions::history(watched("Heat", movieUrl));
    if (which == "history episode")
        return home_actions::history(watched("Show S01E02", "http://tv.example/series/u/p/77.mkv", 12));
    if (which == "favourite live without url")
        return home_actions::favorite(favourite(5, "live"), &service());
    if (which == "favourite movie")
        return home_actions::favorite(favourite(31, "movie", movieUrl), &service());
    if (which == "favourite series")
        return home_actions::favorite(favourite(12, "series"), &service());
    if (which == "favourite of another type")
        return home_actions::favorite(favourite(3, "radio"), &service());
    if (which == "movie tile") {
        VodStream m;
        m.streamId = 31;
        // The spaces are there to be cleaned: the title is expected as "Heat", while rawName must
        // keep the provider's text unchanged.
        m.name = QStringLiteral("  Heat ");
        m.streamIcon = QStringLiteral("http://img/heat.jpg");
        m.containerExtension = QStringLiteral("mkv");
        return home_actions::movie(m, &service());
    }
    if (which == "series tile") {
        SeriesInfo s;
        s.seriesId = 12;
        s.name = QStringLiteral("  Show ");
        s.cover = QStringLiteral("http://img/show.jpg");
        return home_actions::series(s);
    }
    if (which == "live tile") {
        LiveStream c;
        c.streamId = 5;
        // Only the raw name is filled in, and the player title is expected to be the same text.
        c.rawName = QStringLiteral("News HD");
        return home_actions::live(c, &service());
    }
    if (which == "resume card")
        return home_actions::resumeCard("News", "http://tv.example/live/u/p/5.ts");
    if (which == "menu: resume")
        return home_actions::watchMenu(watched("Heat", movieUrl), home_actions::WatchMenuEntry::Resume);
    if (which == "menu: from the beginning")
        return home_actions::watchMenu(watched("Heat", movieUrl), home_actions::WatchMenuEntry::FromBeginning);
    // The tile index follows the six characters of "quick ": "quick 3" calls quickTile(3).
    if (which.startsWith("quick "))
        return home_actions::quickTile(which.mid(6).toInt());
    return {};
}

} // namespace

class TestHomePage : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home_;

    // The count includes the default profile that ProfileService::init() provides, so the loop
    // adds one fewer: storeProfiles(4) adds p1, p2 and p3. The first one added, p1, is a kids
    // profile. The ids are fixed because the switch test makes "p1" active by name.
    void storeProfiles(int count)
    {
        for (int i = 1; i < count; ++i) {
            Profile p;
            p.id = QStringLiteral("p%1").arg(i);
            p.name = QStringLiteral("Person %1").arg(i);
            p.isKid = i == 1;
            QVERIFY(waitTask(ProfileService::addProfile(p)));
        }
    }
    // Calls the item's "tap" by name instead of sending mouse events, so the item's place and size
    // in the window play no part. A null item fails the check and returns before the call.
    static void tap(QQuickItem* item)
    {
        QVERIFY(item);
        QMetaObject::invokeMethod(item, "tap");
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every row of a table, so each
    // starts with its own TestHome and only the default profile.
    void init()
    {
        home_ = std::make_unique<TestHome>();
        // No stored accounts for these tests. The lambda captures nothing, so its coroutine does
        // not depend on the lambda object staying alive.
        stored_url::setAccountSource([]() -> QCoro::Task<QList<stored_url::Account>> { co_return {}; });
        QCoro::waitFor(ProfileService::init());
    }
    // Runs after a failed test too, so whatever a test changed is put back here and not at the end
    // of the test. The TestHome goes last, once the steps that still use the services are done.
    void cleanup()
    {
        stored_url::setAccountSource({});
        // Clears the message of the last test; createIntoAFullStoreKeepsTheDialog() expects the
        // snack text to be empty although an earlier test shows one.
        UiHost::resetForTests();
        QCoro::waitFor(ProfileService::setActive(QStringLiteral("default")));
        home_.reset();
    }

    // Each row: what the tile is, the kind it opens, and the player request or detail page it
    // carries (the tab for quick tiles).
    void tileActions_data()
    {
        // The types of the columns have to match the values streamed into the rows exactly, which
        // is why the numbers are written 0LL: a plain 0 is an int and would not fit a qint64
        // column.
        QTest::addColumn<QString>("which");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<qint64>("id"); // series id or tab
        QTest::addColumn<QString>("rawName");
        const QString live = service().getLiveUrl(5);
        const QString movie = QStringLiteral("http://tv.example/movie/u/p/31.mkv");
        const QString icon = QStringLiteral("http://img/w.jpg");
        // The entry is stored with a position of 90000, yet a channel starts at 0: there is
        // nothing to resume in a live stream.
        QTest::newRow("history live plays") << "history live" << Kind::Player << "News"
                                            << "http://tv.example/live/u/p/5.ts" << icon << 0LL << 0LL << "";
        QTest::newRow("history movie: its page, resuming")
            << "history movie" << Kind::Detail << "Heat" << movie << icon << 90000LL << 0LL << "";
        // Series id 12 travels with the episode so that the page can show the series it belongs
        // to.
        QTest::newRow("history episode: its page with the series id")
            << "history episode" << Kind::Detail << "Show S01E02"
            << "http://tv.example/series/u/p/77.mkv" << icon << 90000LL << 12LL << "";
        // The favourite has no URL, so the expected one is what the service builds for stream 5.
        QTest::newRow("live favourite without url")
            << "favourite live without url" << Kind::Player << "Fav 5" << live << "" << 0LL << 0LL << "";
        QTest::newRow("movie favourite") << "favourite movie" << Kind::Detail << "Fav 31" << movie << "" << 0LL << 0LL
                                         << "";
        QTest::newRow("series favourite") << "favourite series" << Kind::Detail << "Fav 12"
                                          << ""
                                          << "" << 0LL << 12LL << "";
        // A "radio" favourite is none of live, movie or series, so tapping it must do nothing.
        QTest::newRow("favourite of another type") << "favourite of another type" << Kind::Nothing << ""
                                                   << ""
                                                   << "" << 0LL << 0LL << "";
        // The URL comes from the stream id and the container extension, 31 and "mkv".
        QTest::newRow("movie tile: cleaned title, provider name kept")
            << "movie tile" << Kind::Detail << "Heat" << service().getVodUrl(31, "mkv") << "http://img/heat.jpg" << 0LL
            << 0LL << "  Heat ";
        QTest::newRow("series tile") << "series tile" << Kind::Detail << "Show"
                                     << ""
                                     << "http://img/show.jpg" << 0LL << 12LL << "  Show ";
        QTest::newRow("live tile") << "live tile" << Kind::Player << "News HD" << live << "" << 0LL << 0LL << "";
        QTest::newRow("resume card") << "resume card" << Kind::Player << "News"
                                     << "http://tv.example/live/u/p/5.ts"
                                     << "" << 0LL << 0LL << "";
        // Unlike a tap on a film in the history, which opens its page, the menu goes straight to
        // the player. This entry keeps the 90000 and the next one starts from 0.
        QTest::newRow("menu: resume") << "menu: resume" << Kind::Player << "Heat" << movie << icon << 90000LL << 0LL
                                      << "";
        QTest::newRow("menu: from the beginning")
            << "menu: from the beginning" << Kind::Player << "Heat" << movie << icon << 0LL << 0LL << "";
        // The tab is one above the tile index in the rows that open a tab: tile 0 opens tab 1 and
        // tile 3 opens tab 4. Tile 4 opens the search instead.
        QTest::newRow("quick: Live TV") << "quick 0" << Kind::Tab << ""
                                        << ""
                                        << "" << 0LL << 1LL << "";
        QTest::newRow("quick: Guide") << "quick 3" << Kind::Tab << ""
                                      << ""
                                      << "" << 0LL << 4LL << "";
        QTest::newRow("quick: Search") << "quick 4" << Kind::Search << ""
                                       << ""
                                       << "" << 0LL << 0LL << "";
    }
    // Checks the kind first, because it decides which part of the action is filled: a tab number,
    // a detail page or a player request. Each branch compares only its own part.
    void tileActions()
    {
        QFETCH(QString, which);
        QFETCH(Kind, kind);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, cover);
        QFETCH(qint64, startMs);
        QFETCH(qint64, id);
        QFETCH(QString, rawName);
        const HomeAction a = actionFor(which);
        QCOMPARE(int(a.kind), int(kind));
        if (kind == Kind::Nothing || kind == Kind::Search)
            return;
        if (kind == Kind::Tab) {
            // For tabs the id column holds the tab number, not a series id.
            QCOMPARE(a.tab, int(id));
            return;
        }
        if (kind == Kind::Detail) {
            QCOMPARE(a.detail.title, title);
            QCOMPARE(a.detail.streamUrl, url);
            QCOMPARE(a.detail.cover, cover);
            QCOMPARE(a.detail.resumePositionMs, startMs);
            QCOMPARE(a.detail.seriesId, id);
            QCOMPARE(a.detail.rawName, rawName);
            QVERIFY(a.detail.service.isNull()); // the page takes the home's service
            return;
        }
        // What is left are the player rows. A tile opens a single title, so the playlist must be
        // empty and the start index 0.
        QCOMPARE(a.player.title, title);
        QCOMPARE(a.player.url, url);
        QCOMPARE(a.player.icon, cover);
        QCOMPARE(a.player.startPositionMs, startMs);
        QCOMPARE(a.player.startIndex, 0);
        QVERIFY(a.player.playlist.isEmpty());
        QVERIFY(!a.player.liveStreamId);
        QVERIFY(a.player.service.isNull());
    }

    // Five profiles hide "Add Profile"; four show it, and adding one fills the store.
    void pickerAndAddProfile()
    {
        // The default profile and three more, which is one below the limit of five.
        storeProfiles(4);
        UiScene scene;
        QQuickItem* shell = scene.make("import Quendal\nHomeScreen { }");
        QVERIFY(shell);
        // The name is read asynchronously after the page is created, so the check is repeated
        // until it arrives.
        QTRY_COMPARE(scene.find("profileName")->property("text").toString(), QStringLiteral("Default"));
        tap(scene.find("profileChip"));
        QTRY_VERIFY(scene.find("profilePicker"));
        // The entries count from 0, so entry 3 is the fourth profile and entry 4 would be a fifth.
        QVERIFY(scene.find("profileEntry3"));
        QVERIFY(!scene.find("profileEntry4"));
        QVERIFY(scene.find("addProfileEntry")->isVisible());
        tap(scene.find("addProfileEntry"));
        QTRY_VERIFY(scene.find("addProfileDialog"));
        QVERIFY(!scene.find("profilePicker"));

        // A blank name keeps the dialog open and stores nothing.
        scene.find("profileNameField")->setProperty("text", QStringLiteral("   "));
        tap(scene.find("addProfileCreate"));
        // That nothing happens cannot be polled for. The wait gives a creation started by mistake
        // the time to close the dialog or reach the store before both are checked.
        QTest::qWait(100);
        QVERIFY(scene.find("addProfileDialog"));
        QCOMPARE(waitTask(ProfileService::getProfiles()).size(), 4);

        // The spaces around the name must be gone in the stored profile and in the message.
        scene.find("profileNameField")->setProperty("text", QStringLiteral("  Zoe "));
        tap(scene.find("addProfileCreate"));
        QTRY_VERIFY(!scene.find("addProfileDialog"));
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Profile \"Zoe\" created"));
        const QList<Profile> profiles = waitTask(ProfileService::getProfiles());
        QCOMPARE(profiles.size(), 5);
        QCOMPARE(profiles.last().name, QStringLiteral("Zoe"));
        QCOMPARE(profiles.last().avatar, HomeTopBarState::avatars().first());
        QCOMPARE(ProfileService::activeProfileId(), QStringLiteral("default")); // not made active

        tap(scene.find("profileChip"));
        QTRY_VERIFY(scene.find("profilePicker"));
        QVERIFY(scene.find("profileEntry4"));
        // With the store full the entry still exists in the picker but is hidden, so its
        // visibility is checked and not its absence.
        QVERIFY(!scene.find("addProfileEntry")->isVisible());
        tap(scene.find("pickerClose"));
        QTRY_VERIFY(!scene.find("profilePicker"));
        delete shell;
    }

    // The full store refuses quietly: the dialog stays open without a message.
    void createIntoAFullStoreKeepsTheDialog()
    {
        storeProfiles(5);
        HomeScreenState home;
        // Declared after the home state it points to, so it is destroyed first.
        HomeTopBarState bar;
        bar.setHome(&home);
        // Set up before the call, since a spy counts only the signals sent after it was created.
        QSignalSpy created(&bar, &HomeTopBarState::profileCreated);
        QVERIFY(!waitTask(bar.addProfile(QStringLiteral("Sixth"), QString(), false)));
        QCOMPARE(created.count(), 0);
        QCOMPARE(UiHost::instance()->snackText(), QString());
    }

    // A switch replaces the user rows with the new profile's and leaves the tab alone; choosing the
    // active profile reloads the rows too.
    void switchReloadsOnlyTheUserRows()
    {
        storeProfiles(2);
        // The history is written to the profile that is active at that moment, so the order of
        // these calls decides the owner: "Mine" goes to the default profile, "Kid film" and the
        // favourite to p1. The last call goes back to the default, which the page then starts
        // with.
        QCoro::waitFor(
            WatchHistory::addOrUpdate("Mine", "http://tv.example/movie/u/p/1.mp4", QStringLiteral("movie"), {}, 1, 2));
        QCoro::waitFor(ProfileService::setActive(QStringLiteral("p1")));
        QCoro::waitFor(WatchHistory::addOrUpdate("Kid film", "http://tv.example/movie/u/p/2.mp4",
                                                 QStringLiteral("movie"), {}, 1, 2));
        QCoro::waitFor(FavoritesService::add(favourite(9, "live", "http://tv.example/live/u/p/9.ts")));
        QCoro::waitFor(ProfileService::setActive(QStringLiteral("default")));

        UiScene scene;
        QQuickItem* shell = scene.make("import Quendal\nHomeScreen { }");
        auto* home = shell->property("home").value<HomeScreenState*>();
        // Waits for the first load. The spy below must not be created before it, or it would count
        // the status changes of the start as well.
        QTRY_COMPARE(home->history()->rowCount(), 1);
        home->setTabIndex(HomeScreenState::HomeTab);
        QCOMPARE(home->favorites()->rowCount(), 0);
        QSignalSpy status(home, &HomeScreenState::statusChanged);

        tap(scene.find("profileChip"));
        QTRY_VERIFY(scene.find("profileEntry1"));
        QTRY_VERIFY(scene.find("profileEntry1")->property("visible").toBool());
        tap(scene.find("profileEntry1"));
        QTRY_COMPARE(home->activeProfileName(), QStringLiteral("Person 1"));
        // Both profiles have one history entry, so the row count would look the same before and
        // after the switch. The title tells them apart.
        QTRY_COMPARE(home->history()->rows().first().title, QStringLiteral("Kid film"));
        QTRY_COMPARE(home->favorites()->rowCount(), 1);
        QCOMPARE(scene.find("profileName")->property("text").toString(), QStringLiteral("Person 1"));
        QCOMPARE(home->tabIndex(), int(HomeScreenState::HomeTab));
        QCOMPARE(status.count(), 0); // no catalogue load started

        // The active one again: the rows are read afresh.
        QCoro::waitFor(WatchHistory::addOrUpdate("Second", "http://tv.example/movie/u/p/3.mp4", QStringLiteral("movie"),
                                                 {}, 1, 2));
        // "Second" was written directly through the service, to p1, which is active now. The row
        // learns of it only because choosing the active profile again reads the rows afresh.
        tap(scene.find("profileChip"));
        QTRY_VERIFY(scene.find("profileEntry1"));
        tap(scene.find("profileEntry1"));
        QTRY_COMPARE(home->history()->rowCount(), 2);
        delete shell;
    }

    // The watch menu's "Remove from Continue Watching" removes the entry and reloads the row.
    void watchMenuRemovesTheEntry()
    {
        // The entry stored last comes first in the row, so "Newer" becomes card 0, the one whose
        // menu is opened.
        QCoro::waitFor(
            WatchHistory::addOrUpdate("Older", "http://tv.example/movie/u/p/1.mp4", QStringLiteral("movie"), {}, 1, 2));
        QCoro::waitFor(
            WatchHistory::addOrUpdate("Newer", "http://tv.example/movie/u/p/2.mp4", QStringLiteral("movie"), {}, 1, 2));
        UiScene scene;
        QQuickItem* shell = scene.make("import Quendal\nHomeScreen { }");
        auto* home = shell->property("home").value<HomeScreenState*>();
        QTRY_COMPARE(home->history()->rowCount(), 2);
        QTRY_VERIFY(scene.find("continueCard0"));
        QMetaObject::invokeMethod(scene.find("continueCard0"), "menuRequested");
        QTRY_VERIFY(scene.find("watchMenu"));
        // Entry 2 is the one that removes. "Older" must be what remains, which shows that the
        // card's own entry was removed and not just any.
        tap(scene.find("watchMenuEntry2"));
        QTRY_COMPARE(home->history()->rowCount(), 1);
        QCOMPARE(home->historyItems().first().title, QStringLiteral("Older"));
        QVERIFY(!scene.find("watchMenu"));
        delete shell;
    }

    // A title played from the home page is in Continue Watching as soon as the player has closed
    // back to it, a channel as well as a film.
    void continueWatchingRightAfterThePlayer_data()
    {
        QTest::addColumn<QString>("url");
        // The player refuses the ftp address, so the test needs no server. What matters is the
        // path, which marks one title as a channel and the other as a film.
        QTest::newRow("channel") << "ftp://tv.example/live/u/p/5.ts";
        QTest::newRow("film") << "ftp://tv.example/movie/u/p/31.mkv";
    }
    void continueWatchingRightAfterThePlayer()
    {
        QFETCH(QString, url);
        // Set before the scene exists, so it is in place by the time the player is created.
        qputenv("QUENDAL_TEST_AO", "null");
        UiScene scene;
        QQuickItem* shell = scene.make("import Quendal\nHomeScreen { }");
        auto* home = shell->property("home").value<HomeScreenState*>();
        QTest::qWait(100); // the start-up reads are done
        QCOMPARE(home->history()->rowCount(), 0);

        // Opens the player as the page itself would, through navigate() with the title and URL as
        // parameters, so that closing it leads back to this home page.
        home->navigate(QUrl(screen_url::kPlayerScreen),
                       {{QStringLiteral("title"), QStringLiteral("Watched")}, {QStringLiteral("url"), url}});
        QTRY_VERIFY(scene.find("playerScreen"));
        auto* player = scene.find("playerScreen")->property("session").value<PlayerScreenState*>();
        QTRY_VERIFY_WITH_TIMEOUT(player->hasError(), 10000); // the refused open is over
        // mpv counts in seconds and the player state in milliseconds: a position of 40.0 is
        // expected as 40000. The injected values give the failed stream the position and length of
        // something that was watched for a while.
        player->engine()->injectProperty(QString::fromLatin1(mpv_names::kDuration), 600.0);
        player->engine()->injectProperty(QString::fromLatin1(mpv_names::kTimePos), 40.0);
        QTRY_COMPARE(player->positionMs(), qint64(40000));
        player->exitPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find("playerScreen"), 10000);
        // Nothing here asks for a reload, so the entry can only appear if closing the player makes
        // the page read its history again.
        QTRY_COMPARE(home->history()->rowCount(), 1);
        QCOMPARE(home->historyItems().first().title, QStringLiteral("Watched"));
        delete shell;
    }
};

// The scenes need a GUI application, so this is not the guiless variant.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
