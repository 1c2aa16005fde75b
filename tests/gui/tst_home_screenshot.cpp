// The app root on a real X display with an account stored: the home shell comes up, the first sync
// fills the database, and a screenshot shows the TV tab bar over the featured rows.
#include "async/clock.h"
#include "gl_driver.h"
#include "iptv_app.h"
#include "services/db_service.h"
#include "services/ui_host.h"
#include "fake_xtream_server.h"
#include "find_item.h"
#include "test_home.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {


// The standard sequence's outcome without its other steps: the stored account is the active one.
StartupSteps withAccount(PlaylistConfig active)
{
    StartupSteps s;
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    s.loadLocale = s.initProfiles = s.migrateLegacyPlaylist = s.purgeBundledPlaylists = s.migrateM3uToPanel = nothing;
    s.cleanExpiredDownloads = s.purgeLegacyWarningKey = s.autoBackup = s.loadRuntimeConfig = nothing;
    s.setLangFilterMode = [](const QString&) {};
    s.getActivePlaylist = [active]() -> QCoro::Task<std::optional<PlaylistConfig>> {
        const std::optional<PlaylistConfig> answer = active;
        co_return answer;
    };
    return s;
}

} // namespace

class TestHomeScreenshot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepGlDriverLoaded(); }

    void homeShellAfterTheFirstSync()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (the test command starts Xvfb)");
        TestHome home;
        FakeXtreamServer provider;
        PlaylistConfig playlist;
        playlist.id = QStringLiteral("pl_demo");
        playlist.name = QStringLiteral("Demo");
        playlist.config = provider.config(QStringLiteral("Demo"));
        playlist.isActive = true;

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        IPTVAppState app(withAccount(playlist), nullptr);
        QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/Quendal/Main.qml")));
        std::unique_ptr<QQuickItem> root(
            qobject_cast<QQuickItem*>(c.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&app)}})));
        QVERIFY2(root, qPrintable(c.errorString()));
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        app.start();

        QTRY_VERIFY_WITH_TIMEOUT(findItem(root.get(), QStringLiteral("homeScreen")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root.get(), QStringLiteral("seriesRow"))
                                     && findItem(root.get(), QStringLiteral("moviesRow"))
                                     && findItem(root.get(), QStringLiteral("liveRow")),
                                 60000);
        QVERIFY(findItem(root.get(), QStringLiteral("tvTabBar")));
        QTRY_VERIFY_WITH_TIMEOUT(!findItem(root.get(), QStringLiteral("statusRow")), 20000);
        QCOMPARE(QCoro::waitFor(DbService::getAllMovies()).size(), provider.catalogue().size().movies);
        // Home focus lands on the first channel once the load has ended.
        QTRY_VERIFY_WITH_TIMEOUT(window.activeFocusItem()
                                     && findItem(root.get(), QStringLiteral("liveRow"))->isAncestorOf(window.activeFocusItem()),
                                 10000);

        QTest::qWait(300); // the focus ring's animation
        const QImage shot = window.grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(testArtifactDir() + QStringLiteral("/home_tv.png")));
        root.reset();
        UiHost::resetForTests();
    }
};

QTEST_MAIN(TestHomeScreenshot)
#include "tst_home_screenshot.moc"
