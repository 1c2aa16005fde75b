/*
 * Starts the app's real QML root in a bare window, with startup steps that do nothing and find no
 * playlist, so that it settles on the login screen. Each data row fixes a language, a window size
 * and whether the disclaimer is still pending; the first and last must be set before the root is
 * created. The test then waits for the screen, fills the form through its state object, grabs the
 * window and checks single pixels for the accent colour. Locale and UI host outlive a row, so both
 * are reset at its end.
 */
#include "base/preferences.h"
#include "gl_driver.h"
#include "iptv_app.h"
#include "screens/login/login_screen.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "test_home.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// References the statically linked QML module, so that the linker keeps it and its types can be
// found at run time.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// The steps share one coroutine that finishes at once, so startup runs through without touching
// stored data. The empty optional from getActivePlaylist is what leads to the login screen.
StartupSteps noPlaylist()
{
    StartupSteps s;
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    s.loadLocale = s.initProfiles = s.migrateLegacyPlaylist = s.purgeBundledPlaylists = nothing;
    s.migrateM3uToPanel = s.cleanExpiredDownloads = s.purgeLegacyWarningKey = nothing;
    s.autoBackup = s.loadRuntimeConfig = nothing;
    s.setLangFilterMode = [](const QString&) {};
    s.getActivePlaylist = []() -> QCoro::Task<std::optional<PlaylistConfig>> { co_return std::nullopt; };
    return s;
}

// Depth-first search through the visual tree that returns the first match, or null. An invisible
// item ends its whole branch, so a hidden item is not mistaken for the one on display.
QQuickItem* named(QQuickItem* in, const QString& name)
{
    if (!in || !in->isVisible())
        return nullptr;
    if (in->objectName() == name)
        return in;
    const auto children = in->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = named(child, name))
            return found;
    }
    return nullptr;
}

// Tolerant bounds, since antialiasing and fades shift the exact colour; white fails on red, a dark
// fill on green.
bool isAccent(QColor c) { return c.red() < 90 && c.green() > 170 && c.blue() > 200; }

} // namespace

// The login screen on a real display, in both layouts and in a left-to-right and a
// right-to-left language; the screenshots are left in the artifacts folder.
class TestLoginScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    // The row name also becomes part of the screenshot's file name, so names have to stay unique.
    // The test treats widths above 800 as the TV layout: 1280 is, 420 is not.
    void layouts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("disclaimer");
        QTest::newRow("tv-en") << "en" << QSize(1280, 720) << false;
        QTest::newRow("tv-ar") << "ar" << QSize(1280, 720) << false;
        QTest::newRow("phone-en") << "en" << QSize(420, 860) << false;
        QTest::newRow("phone-ar") << "ar" << QSize(420, 860) << false;
        QTest::newRow("tv-en-disclaimer") << "en" << QSize(1280, 720) << true;
        QTest::newRow("phone-ar-disclaimer") << "ar" << QSize(420, 860) << true;
    }
    void layouts()
    {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        QFETCH(bool, disclaimer);
        TestHome home;
        QCoro::waitFor(AppLocale::set(lang));
        // Stored before the app starts, so the dialog does not open over the form; the disclaimer
        // rows leave the flag unset.
        if (!disclaimer)
            QVERIFY(Preferences::setBool(LoginScreenState::disclaimerKey(), true));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        IPTVAppState app(noPlaylist(), nullptr);
        QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/Quendal/Main.qml")));
        // Passing app as an initial property makes it available to the root's bindings from the
        // start. A failed creation, or a root that is no item, gives null, and the check below
        // prints the component's error.
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
            c.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&app)}})));
        QVERIFY2(root, qPrintable(c.errorString()));
        // This sets the visual parent only; the unique_ptr still owns the root. Nothing resizes
        // the root to the window, so its size is given by hand.
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        app.start();
        QTRY_VERIFY(named(root.get(), QStringLiteral("loginScreen")));
        const bool tv = size.width() > 800;
        if (disclaimer) {
            QTRY_VERIFY(named(root.get(), QStringLiteral("disclaimerDialog")));
        } else {
            auto* state = qobject_cast<LoginScreenState*>(
                named(root.get(), QStringLiteral("loginScreen"))->property("loginState").value<QObject*>());
            if (tv) {
                state->setUrlText(
                    QStringLiteral("http://127.0.0.1:8090/get.php?username=demo&password=demo&type=m3u_plus"));
            } else {
                state->setUrlText(QStringLiteral("tv.example")); // the phone shot shows the error box
                state->connectPressed();
            }
        }
        QTest::qWait(1200); // the fade-in and the focus glow
        QImage shot = window.grabWindow();
        QVERIFY(!shot.isNull());
        QQuickItem* firstTab = named(root.get(), QStringLiteral("modeTab0"));
        if (!disclaimer && firstTab) {
            // On a busy machine the fade may not be over yet: wait for the tab's fill.
            const QPointF at = firstTab->mapToScene({10, firstTab->height() / 2});
            // Every retry grabs the window again into shot, so the image saved below is the one in
            // which the tab was seen filled.
            QTRY_VERIFY_WITH_TIMEOUT(
                isAccent((shot = window.grabWindow()).pixelColor((at * shot.devicePixelRatio()).toPoint())), 15000);
        }
        const QString path =
            testArtifactDir() + QStringLiteral("/login_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;

        if (!disclaimer) {
            // The current mode's tab is filled with the accent, in both layouts.
            QQuickItem* tab = named(root.get(), QStringLiteral("modeTab0"));
            QVERIFY(tab);
            const QPointF inside = tab->mapToScene({10, tab->height() / 2});
            QVERIFY2(isAccent(shot.pixelColor((inside * shot.devicePixelRatio()).toPoint())),
                     "current tab not highlighted");
        }
        if (tv && !disclaimer) {
            // The pairing card carries the focus ring, on the form side: right in English,
            // left in Arabic.
            QQuickItem* card = named(root.get(), QStringLiteral("pairingCard"));
            QVERIFY(card && card->hasActiveFocus());
            const QPointF top = card->mapToScene({card->width() / 2, 1});
            QVERIFY2(isAccent(shot.pixelColor((top * shot.devicePixelRatio()).toPoint())), "no focus ring");
            // Compares two booleans, so one line covers both sides: with a width of 1280 the
            // card's centre must lie left of 640 in Arabic and not left of it in English.
            QCOMPARE(top.x() < size.width() / 2.0, lang == QLatin1String("ar"));
        }
        // The items go first, while the app state they are bound to is still alive.
        root.reset();
        UiHost::resetForTests();
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }
};

QTEST_MAIN(TestLoginScreenshot)
#include "tst_login_screenshot.moc"
