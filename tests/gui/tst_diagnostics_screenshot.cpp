// The diagnostics screen opened as the settings screen opens it, on a real display: rows of every
// state, the banner, and the report copied.
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/ui/ui_host.h"

#include "gl_driver.h"
#include "loopback_server.h"
#include "shot_pixels.h"
#include "test_home.h"
#include "ui_scene.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QtTest>

using namespace shot_pixels;

// A single run of the screen against two loopback servers, judged three ways: by the colour of the
// rows, by the copied text and by the snack bar.
class TestDiagnosticsScreenshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void reportOfAFailingAccount()
    {
        TestHome home;
        LoopbackServer resolver;
        LoopbackServer provider;
        // Points the probe at a port that listens on this machine, so the result does not depend
        // on the network. It must be stored before the screen is pushed.
        QVERIFY(
            Preferences::setString(pref::kDownloadProbeAddress, QStringLiteral("127.0.0.1:%1").arg(resolver.port())));
        // A 503 is still an answer from the server and ends as a warning, whereas the 403 on the
        // login path ends as a failure. The copied report is checked for both.
        provider.route(QStringLiteral("/"), LoopbackServer::Reply::withStatus(503, "maintenance"));
        provider.route(QStringLiteral("/player_api.php"), LoopbackServer::Reply::withStatus(403));

        UiScene scene;
        scene.window()->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem* root = scene.make("import QtQuick\nimport Quendal\n"
                                      "RootNavigator { property var nav; navigator: nav; initialItem: Item {} }",
                                      {{QStringLiteral("nav"), QVariant::fromValue(&scene.navigator())}});
        QVERIFY(root);
        QVERIFY(scene.make("import QtQuick\nimport Quendal\nSnackBarHost { }")); // as the app root has it
        const QVariantMap config{{"name", "Main"},
                                 {"server", provider.url(QStringLiteral("/")).toString()},
                                 {"username", "viewer"},
                                 {"password", "pa55word"}};
        auto pushed =
            scene.navigator().push(QUrl(QStringLiteral("qrc:/Quendal/screens/diagnostics/DiagnosticsScreen.qml")),
                                   {{QStringLiteral("config"), config}});
        // The row with the highest index used here must exist first. Rows may still be without a
        // result then, so the banner and the button text are waited for as well.
        QTRY_VERIFY(scene.find(QStringLiteral("checkRow5")));
        QQuickItem* banner = scene.find(QStringLiteral("failureBanner"));
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible());
        QQuickItem* runText = scene.find(QStringLiteral("runButtonText"));
        // The button offers another run once this one is over; only then are the row colours and
        // the report final.
        QTRY_COMPARE(runText->property("text").toString(), QStringLiteral("Run again"));
        QTest::qWait(300);

        const QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        shot.save(testArtifactDir() + QStringLiteral("/diagnostics_screen.png"));
        // Item areas are in logical units and the grab in device pixels, so areaOf needs the ratio
        // to look in the right place.
        const qreal dpr = shot.devicePixelRatio();
        QVERIFY(count(shot, areaOf(scene.find(QStringLiteral("checkRow0")), dpr), isGreen) > 30);
        QVERIFY(count(shot, areaOf(scene.find(QStringLiteral("checkRow3")), dpr), isOrange) > 30);
        QVERIFY(count(shot, areaOf(scene.find(QStringLiteral("checkRow4")), dpr), isRed) > 30);

        QQuickItem* copy = scene.find(QStringLiteral("copyButton"));
        QVERIFY(copy && copy->isEnabled());
        // Invoked on the object's own thread, the call runs at once, so the clipboard can be read
        // on the next line.
        QMetaObject::invokeMethod(copy, "tap");
        const QString copied = QGuiApplication::clipboard()->text();
        // The leading line break pins the match to the start of a line, and it stops at the
        // bracket because what follows may vary.
        QVERIFY(copied.contains(QStringLiteral("\n[WARN] Provider server responds — HTTP 503 (")));
        QVERIFY(copied.contains(QStringLiteral("\n[FAIL] Account / login — Provider blocked the request")));
        // The report is meant to be passed on, so the password from the config must not be in it.
        QVERIFY(!copied.contains(QLatin1String("pa55word")));
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Report copied — paste it to support."));
        QTest::qWait(500);
        const QImage copiedShot = scene.window()->grabWindow();
        copiedShot.save(testArtifactDir() + QStringLiteral("/diagnostics_copied.png"));
        // Identical grabs would mean that the copy left nothing visible on screen.
        QVERIFY(copiedShot != shot);

        scene.navigator().pop();
        Clock::reset();
    }
};

QTEST_MAIN(TestDiagnosticsScreenshot)
#include "tst_diagnostics_screenshot.moc"
