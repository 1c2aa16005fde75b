// The app root on a real X display with an account stored: the home shell comes up, the first sync
// fills the database, and screenshots show the home page with its user rows in both layouts.
#include "base/clock.h"
#include "fake_xtream_server.h"
#include "find_item.h"
#include "gl_driver.h"
#include "iptv_app.h"
#include "services/db/db_service.h"
#include "services/ui/ui_host.h"
#include "services/user/favorites_service.h"
#include "services/user/watch_history.h"
#include "test_home.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Each data row builds its own world: temporary services, a fake provider, an engine and a window.
// History and a favourite are stored first, then Main.qml is created around an app whose startup
// steps do nothing but answer with the prepared playlist, and only then is the app started. The
// waits follow the load from shell to rows to its end, so the picture is taken of a finished page.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// The standard sequence's outcome without its other steps: the stored account is the active one.
StartupSteps withAccount(PlaylistConfig active)
{
    StartupSteps s;
    // Returns without suspending, so a step given this is finished as soon as it is called.
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    s.loadLocale = s.initProfiles = s.migrateLegacyPlaylist = s.purgeBundledPlaylists = s.migrateM3uToPanel = nothing;
    s.cleanExpiredDownloads = s.purgeLegacyWarningKey = s.autoBackup = s.loadRuntimeConfig = nothing;
    s.setLangFilterMode = [](const QString&) {};
    s.getActivePlaylist = [active]() -> QCoro::Task<std::optional<PlaylistConfig>> {
        // A coroutine lambda's captures live in the closure, not in the coroutine frame; this copy
        // is held by the frame itself.
        const std::optional<PlaylistConfig> answer = active;
        co_return answer;
    };
    return s;
}

} // namespace

class TestHomeScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void homeShellAfterTheFirstSync_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("file");
        // The two widths fall on either side of the 800 pixels tested below: 1280 expects the tab
        // bar, 412 expects none.
        QTest::newRow("tv") << QSize(1280, 720) << "home_tv.png";
        QTest::newRow("phone") << QSize(412, 860) << "home_phone.png";
    }
    void homeShellAfterTheFirstSync()
    {
        QFETCH(QSize, size);
        QFETCH(QString, file);
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (the test command starts Xvfb)");
        TestHome home;
        FakeXtreamServer provider;
        PlaylistConfig playlist;
        playlist.id = QStringLiteral("pl_demo");
        playlist.name = QStringLiteral("Demo");
        playlist.config = provider.config(QStringLiteral("Demo"));
        playlist.isActive = true;

        // Something to continue and a favourite, as a returning user has them.
        const QString base = playlist.config.server;
        // Stored 20 minutes into 45, and the film below 70 into 120, so both are part-watched.
        // waitFor blocks until the write has ended, so the entries exist before the app starts.
        QCoro::waitFor(WatchHistory::addOrUpdate(QStringLiteral("Night Shift - S02E05"),
                                                 base + QStringLiteral("/series/u/p/9001.mkv"),
                                                 QStringLiteral("series"), {}, 20 * 60000, 45 * 60000, 0));
        QCoro::waitFor(WatchHistory::addOrUpdate(QStringLiteral("The Long Road"),
                                                 base + QStringLiteral("/movie/u/p/9002.mp4"), QStringLiteral("movie"),
                                                 {}, 70 * 60000, 120 * 60000, 0));
        FavoriteItem fav;
        fav.id = 9003;
        fav.type = QStringLiteral("live");
        fav.name = QStringLiteral("City News");
        fav.url = base + QStringLiteral("/live/u/p/9003.ts");
        QCoro::waitFor(FavoritesService::add(fav));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Declared before root and after the window and engine: on an early return from a failed
        // check, the QML items go first, then the app they refer to, then the window and engine.
        IPTVAppState app(withAccount(playlist), nullptr);
        QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/Quendal/Main.qml")));
        // The app is passed as an initial property, so bindings have it from their first
        // evaluation. A failed creation gives null, which the next check reports with the
        // component's errors.
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
            c.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&app)}})));
        QVERIFY2(root, qPrintable(c.errorString()));
        // A visual parent does not own the item; root stays with the unique_ptr.
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        app.start();

        QTRY_VERIFY_WITH_TIMEOUT(findItem(root.get(), QStringLiteral("homeScreen")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root.get(), QStringLiteral("seriesRow")) &&
                                     findItem(root.get(), QStringLiteral("moviesRow")) &&
                                     findItem(root.get(), QStringLiteral("liveRow")),
                                 60000);
        QCOMPARE(bool(findItem(root.get(), QStringLiteral("tvTabBar"))), size.width() > 800);
        // Index 1 is the second card, so this needs both history entries, not just one.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root.get(), QStringLiteral("continueCard1")) &&
                                     findItem(root.get(), QStringLiteral("favoriteTile0")),
                                 10000);
        // The count below is compared only once the status row has gone; during the sync the table
        // could still be partly filled.
        QTRY_VERIFY_WITH_TIMEOUT(!findItem(root.get(), QStringLiteral("statusRow")), 20000);
        QCOMPARE(QCoro::waitFor(DbService::getAllMovies()).size(), provider.catalogue().size().movies);
        // Home focus lands on the first quick tile once the load has ended.
        QTRY_VERIFY_WITH_TIMEOUT(window.activeFocusItem() == findItem(root.get(), QStringLiteral("quickTile0")), 10000);

        QTest::qWait(300); // the focus ring's animation
        const QImage shot = window.grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(testArtifactDir() + QLatin1Char('/') + file));
        // The items are destroyed while the app and window still exist, and before the UI host is
        // reset.
        root.reset();
        UiHost::resetForTests();
    }
};

QTEST_MAIN(TestHomeScreenshot)
#include "tst_home_screenshot.moc"
