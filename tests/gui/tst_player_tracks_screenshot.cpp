// The Audio & Subtitles sheet over a playing player on a real display, in English and in Arabic
// (right to left), driven by keys; the screenshots are left in the artifacts folder.
#include "gl_driver.h"
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"

#include "player/mpv_engine.h"
#include "screens/player/player_menu.h"
#include "screens/player/player_screen.h"
#include "screens/player/player_tracks.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// Finds a visible item by name, depth first. A hidden match is passed over and the search
// continues, so a null result means that nothing visible has the name, which is how the tests tell
// that a sheet or dialog has closed. A null starting item gives null too.
QQuickItem* named(QQuickItem* in, const QString& name)
{
    if (!in)
        return nullptr;
    if (in->objectName() == name && in->isVisible())
        return in;
    // Held in a const list so that the range loop does not detach it.
    const auto children = in->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = named(child, name))
            return found;
    return nullptr;
}

// The player is loaded from onCompleted because url and playlist have their values by then, and
// setSource() hands them over as initial properties. DialogHost is declared after the Loader and
// so stacks above it. The player property follows loader.item, which is null until the load has
// succeeded.
const char* kRoot = "import QtQuick\n"
                    "import Quendal\n"
                    "Item {\n"
                    "    property string url\n"
                    "    property var playlist: []\n"
                    "    readonly property Item player: loader.item\n"
                    "    Loader { id: loader; anchors.fill: parent; focus: true }\n"
                    "    DialogHost { anchors.fill: parent }\n"
                    "    Component.onCompleted: loader.setSource('qrc:/Quendal/screens/player/PlayerScreen.qml',\n"
                    "        { title: 'Show - S01E01 VOSTFR', url: url, seriesId: 42, playlist: playlist })\n"
                    "}\n";

} // namespace

// The player in a window with the dialog host above it, as the app root has them.
struct Scene {
    // Members are destroyed in reverse order: the items go first, then the window, and the engine
    // last, since QML objects must not outlive their engine. player and state are borrowed
    // pointers into the tree under root and dangle once root is reset.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* player = nullptr;
    PlayerScreenState* state = nullptr;

    bool open(QSize size, const QString& url, const QVariantList& playlist = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QQmlComponent c(&engine);
        // The source is inline, so the URL just gives the component a base address and a name for
        // error messages.
        c.setData(kRoot, QUrl(QStringLiteral("qrc:/test/Root.qml")));
        // The initial properties are set before Component.onCompleted runs, so the Loader call in
        // kRoot sees the real url and playlist. The cast gives null if creation failed, which is
        // handled below.
        root.reset(qobject_cast<QQuickItem*>(
            c.createWithInitialProperties({{QStringLiteral("url"), url}, {QStringLiteral("playlist"), playlist}})));
        if (!root) {
            qWarning() << c.errorString();
            return false;
        }
        // Sets the visual parent, without which the item would not be drawn or receive keys.
        // Ownership stays with the unique_ptr.
        root->setParentItem(window.contentItem());
        // Copied once: the root does not follow later changes of the window size.
        root->setSize(window.size());
        player = root->property("player").value<QQuickItem*>();
        // A player that failed to load and a player without a session both end as a null state,
        // which makes open() return false.
        state = player ? player->property("session").value<PlayerScreenState*>() : nullptr;
        return state != nullptr;
    }
    QQuickItem* find(const QString& name) const { return named(root.get(), name); }
    void key(Qt::Key k) { QTest::keyClick(&window, k); }
    // True when the active focus is on the named item or on something inside it, found by climbing
    // from the focused item through its parents. It is false if the named item is hidden, because
    // find() skips hidden items, or if nothing has the focus.
    bool focusIn(const QString& name) const
    {
        QQuickItem* box = find(name);
        for (QQuickItem* i = window.activeFocusItem(); box && i; i = i->parentItem())
            if (i == box)
                return true;
        return false;
    }
};

class TstPlayerTracksScreenshot : public QObject {
    Q_OBJECT

    void shoot(QQuickWindow& window, const QString& name)
    {
        QTest::qWait(900); // the sheet's first frames and a few of the video
        const QImage shot = window.grabWindow();
        // A failed check here leaves shoot() but not the calling test, which carries on with its
        // next step.
        QVERIFY(!shot.isNull());
        QDir().mkpath(testArtifactDir());
        const QString path = testArtifactDir() + QStringLiteral("/player_tracks_%1.png").arg(name);
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        keepGlDriverLoaded();
        qputenv("QUENDAL_TEST_AO", "null");
    }

    void sheet_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        // The row name becomes part of the file name: "tv-en" with the suffix "-audio" is saved as
        // player_tracks_tv-en-audio.png. Row names must therefore stay unique, or one row would
        // overwrite the pictures of another.
        QTest::newRow("tv-en") << "en" << QSize(1280, 720);
        QTest::newRow("tv-ar") << "ar" << QSize(1280, 720);
        QTest::newRow("phone-ar") << "ar" << QSize(480, 800);
    }
    void sheet()
    {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        TestHome home;
        // Runs the event loop until the language change is complete, so the QML created below
        // starts out in the right language and direction.
        QCoro::waitFor(AppLocale::set(lang));
        const bool rtl = lang == QLatin1String("ar");
        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        MediaServer media;
        media.serve(QStringLiteral("/series/u/p/1.mkv"), movie);

        // Declared after the server so that, when a check returns early, the player is destroyed
        // while the server still exists.
        Scene scene;
        QVERIFY(scene.open(size, media.url(QStringLiteral("/series/u/p/1.mkv")).toString()));
        QQuickWindow& window = scene.window;
        // A reference to the scene's own pointer, so resetting it at the end really destroys the
        // scene's items.
        auto& root = scene.root;
        QQuickItem* player = scene.player;
        PlayerScreenState* state = scene.state;
        // The tracks become known some time after the file is opened. Waiting for the exact counts
        // keeps the sheet from being opened on a partial list.
        QTRY_VERIFY_WITH_TIMEOUT(
            state->tracks()->audioEntries().size() == 3 && state->tracks()->subtitleEntries().size() == 2, 20000);
        QTRY_VERIFY(player->hasActiveFocus());

        // The tracks tile opens the sheet; the Audio tab and its first entry lead.
        state->openTracks();
        QTRY_VERIFY(named(root.get(), QStringLiteral("playerTracksSheet")));
        QVERIFY(state->menu()->modalOpen());
        QQuickItem* audio = named(root.get(), QStringLiteral("playerAudioList"));
        QVERIFY(audio);
        QTRY_VERIFY(audio->hasActiveFocus());
        QCOMPARE(audio->property("currentIndex").toInt(), 0);
        QQuickItem* first = named(root.get(), QStringLiteral("playerTracksTab0"));
        QQuickItem* last = named(root.get(), QStringLiteral("playerTracksTab2"));
        QVERIFY(first && last);
        // Compares the order of the outer tabs with the direction: the first tab must lie to the
        // right of the last in Arabic, and must not in English.
        QCOMPARE(first->mapToScene({}).x() > last->mapToScene({}).x(), rtl);
        shoot(window, QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-audio"));

        // Up to the tabs, one tab on (leftwards in Arabic), down into the list: "Off" first.
        QTest::keyClick(&window, Qt::Key_Up);
        QTest::keyClick(&window, rtl ? Qt::Key_Left : Qt::Key_Right);
        QTest::keyClick(&window, Qt::Key_Down);
        // This pointer is used again after a visit to the size tab, so the list item has to
        // survive the change of tabs.
        QQuickItem* subs = named(root.get(), QStringLiteral("playerSubtitleList"));
        QVERIFY(subs);
        QTRY_VERIFY(subs->hasActiveFocus());
        // The two subtitle tracks plus the "Off" row.
        QCOMPARE(subs->property("count").toInt(), 3);
        shoot(window, QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-subtitles"));

        // The size tab: the chips answer Left and Right, and a choice keeps the sheet open.
        QTest::keyClick(&window, Qt::Key_Up);
        QTest::keyClick(&window, rtl ? Qt::Key_Left : Qt::Key_Right);
        QTest::keyClick(&window, Qt::Key_Down);
        // Moves one chip onward in reading order, so the key is mirrored as it is for the tabs.
        // Index 3 is expected after this single step, which supposes that the focus enters the
        // chips at index 2.
        QTest::keyClick(&window, rtl ? Qt::Key_Left : Qt::Key_Right);
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(state->tracks()->subtitleSizeIndex(), 3);
        // The expected value is 41.6. QCOMPARE compares doubles approximately, so the rounding of
        // the product does not matter.
        QCOMPARE(state->tracks()->subtitleFontSize(), 32 * 1.3);
        QVERIFY(named(root.get(), QStringLiteral("playerTracksSheet")));
        shoot(window, QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-size"));

        // Back to the subtitles and choose "Off": the sheet closes and the engine shows none.
        QTest::keyClick(&window, Qt::Key_Up);
        // One tab back, hence the opposite key to the steps above.
        QTest::keyClick(&window, rtl ? Qt::Key_Right : Qt::Key_Left);
        QTest::keyClick(&window, Qt::Key_Down);
        // Return goes to whichever item has the focus, so the list must have it before the key is
        // sent. The row chosen is the current one, which has to be "Off" still.
        QTRY_VERIFY(subs->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_VERIFY(!named(root.get(), QStringLiteral("playerTracksSheet")));
        QTRY_VERIFY(!state->menu()->modalOpen());
        QTRY_VERIFY_WITH_TIMEOUT(state->tracks()->subtitleOff(), 10000);

        // Destroys the player before the shared UI state is reset, then waits for the engine to
        // shut down so that the next row starts without a live core. player, state and the item
        // pointers above are invalid from here on.
        root.reset();
        UiHost::resetForTests();
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
        // The language is set through a static call and not held by the scene, so it is put back
        // for the tests that follow.
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }

    // The sleep timer, display mode and episode list dialogs, answered with the keys. These
    // episodes last 6 s, all of it inside the next-episode card's window: the card comes and goes
    // as they play, and takes the focus when no dialog is open, so a closed dialog leaves the focus
    // in the player, not always on the player itself.
    void menus()
    {
        TestHome home;
        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        MediaServer media;
        QVariantList playlist;
        for (int i = 1; i <= 3; ++i) {
            const QString path = QStringLiteral("/series/u/p/%1.mkv").arg(i);
            media.serve(path, movie);
            // The three entries share one movie but have different addresses, so the player sees
            // them as separate episodes.
            playlist << QVariantMap{{"title", QStringLiteral("Show - E%1").arg(i)},
                                    {"url", media.url(path).toString()},
                                    {"seriesId", 42}};
        }
        Scene scene;
        // The address is that of the first playlist entry, which makes index 0 the starting point
        // for the episode check at the end.
        QVERIFY(scene.open(QSize(1280, 720), playlist.at(0).toMap().value("url").toString(), playlist));
        QTRY_VERIFY(scene.focusIn(QStringLiteral("playerScreen")));

        scene.state->openMenu(QStringLiteral("sleep"));
        QTRY_VERIFY(scene.focusIn(QStringLiteral("playerOptionDialog")));
        QVERIFY(scene.state->menu()->modalOpen());
        // One row down from where the dialog puts the focus; confirming that row must give the 15
        // minutes checked below.
        scene.key(Qt::Key_Down);
        shoot(scene.window, QStringLiteral("sleep"));
        scene.key(Qt::Key_Return);
        QTRY_COMPARE(scene.state->menu()->sleepMinutes(), 15);
        QTRY_VERIFY(!scene.find(QStringLiteral("playerOptionDialog")));
        QVERIFY(!scene.state->menu()->modalOpen());

        // The focus must be back in the player before the next menu opens, so that its keys do not
        // reach a dialog still on its way out.
        QTRY_VERIFY(scene.focusIn(QStringLiteral("playerScreen")));
        scene.state->openMenu(QStringLiteral("fit"));
        QTRY_VERIFY(scene.focusIn(QStringLiteral("playerOptionDialog")));
        // Two rows down must end at display mode 2, so the dialog is expected to open on mode 0.
        scene.key(Qt::Key_Down);
        scene.key(Qt::Key_Down);
        scene.key(Qt::Key_Return);
        QTRY_COMPARE(scene.state->menu()->displayMode(), 2);
        shoot(scene.window, QStringLiteral("zoom"));

        QTRY_VERIFY(scene.focusIn(QStringLiteral("playerScreen")));
        scene.state->openMenu(QStringLiteral("episodes"));
        QTRY_VERIFY(scene.focusIn(QStringLiteral("playerEpisodeSheet")));
        // From the playing episode at index 0 to the next row; Return must then move the queue to
        // index 1.
        scene.key(Qt::Key_Down);
        shoot(scene.window, QStringLiteral("episodes"));
        scene.key(Qt::Key_Return);
        QTRY_COMPARE(scene.state->index(), 1);
        QTRY_VERIFY(!scene.find(QStringLiteral("playerEpisodeSheet")));

        // The same teardown order as in sheet(): items, UI state, then the wait for the engine.
        // scene.player and scene.state must not be used after this.
        scene.root.reset();
        UiHost::resetForTests();
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
    }
};

QTEST_MAIN(TstPlayerTracksScreenshot)
#include "tst_player_tracks_screenshot.moc"
