/*
 * Builds the app's root item from Main.qml in a real window, over an IPTVAppState with stub
 * start-up steps, and checks which named items are visible as it moves between spinner, login and
 * home. Time is a manual clock, so a step that sleeps on it ends only when a test advances it. A
 * test calls show() first, which creates the state, then the root, then starts the sequence;
 * shown() searches the item tree, with QTRY_ polling where a change needs the event loop. init()
 * and cleanup() rebuild the fixture around each test.
 */
#include "base/clock.h"
#include "iptv_app.h"
#include "services/ui/ui_host.h"
#include "test_home.h"
#include "wait_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// The QML module is linked in statically; this reference pulls in its plugin, without which the
// engine would not find the module's types.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

using namespace std::chrono_literals;

namespace {

// Searches depth first and returns the first visible match, or null. isVisible() takes the
// ancestors into account, so nothing inside a hidden screen is found; a null start item is
// allowed.
QQuickItem* findItem(QQuickItem* in, const QString& name)
{
    if (!in)
        return nullptr;
    if (in->objectName() == name && in->isVisible())
        return in;
    for (auto* child : in->childItems()) {
        if (auto* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

PlaylistConfig stored(const QString& id, const QString& name)
{
    PlaylistConfig p;
    p.id = id;
    p.name = name;
    // Loopback with nothing listening: the home shell's catalogue load fails at once, off the network.
    p.config = XtreamConfig{name, QStringLiteral("http://127.0.0.1:1"), QStringLiteral("u"), QStringLiteral("p")};
    p.isActive = true;
    return p;
}

// Every step does nothing but the first, which takes a moment of the manual clock so the spinner
// can be seen, and the last, which answers `active`.
StartupSteps quietSteps(std::optional<PlaylistConfig> active)
{
    StartupSteps s;
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    s.loadLocale = []() -> QCoro::Task<void> { co_await Clock::sleep(100ms); };
    s.initProfiles = s.migrateLegacyPlaylist = s.purgeBundledPlaylists = s.migrateM3uToPanel = nothing;
    s.cleanExpiredDownloads = s.purgeLegacyWarningKey = s.autoBackup = s.loadRuntimeConfig = nothing;
    s.setLangFilterMode = [](const QString&) {};
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame,
    // so the steps have to stay alive while this runs.
    s.getActivePlaylist = [active]() -> QCoro::Task<std::optional<PlaylistConfig>> {
        const auto answer = active;
        co_return answer;
    };
    return s;
}

} // namespace

// The root as the app shows it: Main.qml over a state whose steps the test chooses.
class TestAppRoot : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<IPTVAppState> app;
    // Owned by the test: setParentItem() sets only the visual parent, so cleanup() deletes it.
    QQuickItem* root = nullptr;

    void show(std::optional<PlaylistConfig> active)
    {
        app = std::make_unique<IPTVAppState>(quietSteps(std::move(active)), nullptr);
        QQmlComponent c(engine.get(), QUrl(QStringLiteral("qrc:/Quendal/Main.qml")));
        root = qobject_cast<QQuickItem*>(
            c.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app.get())}}));
        QVERIFY2(root, qPrintable(c.errorString()));
        root->setParentItem(window->contentItem());
        root->setSize(window->size());
        // Started last, so that Main.qml is already bound to the state while it still loads and
        // the spinner can be seen.
        app->start();
    }
    QQuickItem* shown(const QString& name) { return findItem(root, name); }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        Clock::setManual(QDateTime::currentDateTime());
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 720);
        window->show();
    }
    void cleanup()
    {
        UiHost::resetForTests();
        // The root goes first, while the state its bindings read, the window it is shown in and
        // the engine that created it still exist.
        delete root;
        root = nullptr;
        app.reset();
        window.reset();
        engine.reset();
        home.reset();
    }

    void spinnerThenLogin()
    {
        show(std::nullopt);
        QVERIFY(shown(QStringLiteral("spinner")));
        QVERIFY(!shown(QStringLiteral("loginScreen")));
        Clock::advance(100ms);
        QTRY_VERIFY(shown(QStringLiteral("loginScreen")));
        QVERIFY(!shown(QStringLiteral("spinner")));
        // The item named loginScreen sits two levels below the item the navigator holds as its
        // current screen.
        QCOMPARE(app->navigator()->currentScreen(), shown(QStringLiteral("loginScreen"))->parentItem()->parentItem());
    }

    void aNewServiceReplacesTheHomeShell()
    {
        show(stored(QStringLiteral("pl_1"), QStringLiteral("Home TV")));
        Clock::advance(100ms);
        QTRY_VERIFY(shown(QStringLiteral("homeScreen")));
        // A QPointer turns null when its item is destroyed, which is how the test tells a replaced
        // home shell from a kept one.
        const QPointer<QQuickItem> first = shown(QStringLiteral("homeScreen"));
        QCOMPARE(first->property("playlistName").toString(), QStringLiteral("Home TV"));
        QCOMPARE(first->property("service").value<QObject*>(), app->service());

        // The same service rebuilt (a snack bar, say) keeps the home shell.
        Q_EMIT app->rootChanged();
        QCOMPARE(shown(QStringLiteral("homeScreen")), first.data());

        auto change = startTask(app->onPlaylistChanged(stored(QStringLiteral("pl_2"), QStringLiteral("Other"))));
        QTRY_VERIFY(change->done);
        QTRY_VERIFY(first.isNull()); // the old home shell and everything under it are gone
        QQuickItem* second = shown(QStringLiteral("homeScreen"));
        QVERIFY(second);
        QCOMPARE(second->property("playlistName").toString(), QStringLiteral("Other"));
        QCOMPARE(second->property("service").value<QObject*>(), app->service());

        app->logout();
        QTRY_VERIFY(shown(QStringLiteral("loginScreen")));
    }

    void phonePlaylistsAnswerWithASnackBar()
    {
        show(std::nullopt);
        Clock::advance(100ms);
        QTRY_VERIFY(shown(QStringLiteral("loginScreen")));
        auto* host = UiHost::instance();

        auto bad = startTask(app->onRemotePlaylist(QStringLiteral("ftp://x.example/list"), std::nullopt, std::nullopt));
        QTRY_VERIFY(bad->done);
        QCOMPARE(host->snackText(), QStringLiteral("Could not read the playlist from your phone"));
        Clock::advance(4s);
        QVERIFY(!host->snackVisible());

        auto good = startTask(
            app->onRemotePlaylist(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("bob"), QStringLiteral("pw")));
        QTRY_VERIFY(good->done);
        QTRY_VERIFY(shown(QStringLiteral("homeScreen")));
        QCOMPARE(host->snackText(), QStringLiteral("Playlist added from your phone"));
        // The host holding the text is not enough: the bar must also be visible in the root's
        // tree.
        QTRY_VERIFY(findItem(root, QStringLiteral("snackBar")));
        Clock::advance(4s);
        QVERIFY(!host->snackVisible());
    }
};

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
