// The Live browser on a real X display: the grid with a focused tile, screenshotted; a tile opens
// the player and back returns to the same grid.
#include "screens/live/live_screen.h"
#include "services/db/db_service.h"
#include "services/ui/navigator.h"

#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "gl_driver.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QtTest>

namespace {

// The root item only passes its two initial properties on: nav to the navigator, service to the
// screen. LiveScreen is the initial item and not a pushed one, so the grid is showing while the
// navigator's depth is 0, and an open player makes it 1.
const QByteArray kScene = "import QtQuick\n"
                          "import Quendal\n"
                          "TVNavigationRoot {\n"
                          "    id: root\n"
                          "    property var nav\n"
                          "    property XtreamService service\n"
                          "    focus: true\n"
                          "    RootNavigator {\n"
                          "        anchors.fill: parent\n"
                          "        focus: true\n"
                          "        navigator: root.nav\n"
                          "        initialItem: LiveScreen { service: root.service }\n"
                          "    }\n"
                          "}\n";

// Bounds instead of one exact colour, so a pixel blended by antialiasing or the glow still passes.
// White (255, 255, 255) fails on red, and a dark background fails on green.
bool isAccent(QColor c) { return c.red() < 90 && c.green() > 170 && c.blue() > 200; }

// Focus can rest on an unnamed item inside a cell, so the search climbs from the active focus item
// through its visual parents to the nearest known name. It gives an empty string when nothing on
// that path matches, which makes the waiting comparisons below retry.
QString focusedCell(QQuickWindow* window)
{
    for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem())
        if (i->objectName().startsWith(QLatin1String("channel_")) ||
            i->objectName().startsWith(QLatin1String("category_")) || i->objectName() == QLatin1String("searchField"))
            return i->objectName();
    return {};
}

} // namespace

class TestLiveScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void gridWithFocusedTileThenPlayAndBack()
    {
        db_fixture::Home home;
        FakeXtreamServer provider;
        const auto service = makeService<XtreamService>(provider.config());
        QList<LiveStream> channels;
        // Ids start at 1 while list indexes start at 0, so index 6 is id 7. The category ids cycle
        // through 1 to 4: index 6 gives 6 % 4 + 1 = 3.
        for (int i = 0; i < 40; ++i) {
            LiveStream s = db_fixture::channel(i + 1, provider.catalogue().liveName(i));
            s.categoryId = QString::number(i % 4 + 1);
            channels << s;
        }
        QList<Category> categories;
        // The size is read before the append, so the ids run from 1 to 4 and match the ones given
        // to the channels.
        for (const char* name : {"|FR| Généraliste", "|UK| News", "|AR| رياضة", "Kids"})
            categories << db_fixture::category(QString::number(categories.size() + 1), QString::fromUtf8(name));
        // Both writes are waited for before the scene is made, so the rows exist when the screen
        // first loads.
        waitTask(DbService::syncCategories(categories, QStringLiteral("live")));
        waitTask(DbService::syncLive(channels));

        UiScene scene;
        scene.window()->resize(1280, 720);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem* root = scene.make(kScene, {{QStringLiteral("nav"), QVariant::fromValue(&scene.navigator())},
                                               {QStringLiteral("service"), QVariant::fromValue(service.get())}});
        QVERIFY(root);
        // Key events go to the active focus item, and focusedCell starts from it too.
        root->forceActiveFocus();
        auto* state = root->findChild<LiveScreenState*>();
        QVERIFY(state);
        // The count can reach 40 while loading is still under way, so both conditions have to hold
        // before keys are sent.
        QTRY_VERIFY_WITH_TIMEOUT(state->channels()->count() == 40 && !state->loadingStreams(), 20000);
        QTRY_COMPARE(focusedCell(scene.window()), QStringLiteral("category___favorites__"));

        auto key = [&](int k) { QTest::keyClick(scene.window(), Qt::Key(k)); };
        // The key path depends on focus starting on the favourites entry checked above. Ending on
        // 6 fits rows of five: Down to 0, Right to 1, Down to 1 + 5 = 6.
        key(Qt::Key_Right);
        QTRY_COMPARE(focusedCell(scene.window()), QStringLiteral("searchField"));
        key(Qt::Key_Down);
        key(Qt::Key_Right);
        key(Qt::Key_Down);
        QTRY_COMPARE(focusedCell(scene.window()), QStringLiteral("channel_6"));
        QQuickItem* cell = scene.find(QStringLiteral("channel_6"));
        auto* tile = cell->findChild<QQuickItem*>(QStringLiteral("tile"));
        auto* ring = tile->findChild<QQuickItem*>(QStringLiteral("focusRing"));
        // The width sits in the grouped border property, which is reached as an object of its own.
        QTRY_COMPARE(ring->property("border").value<QObject*>()->property("width").toReal(), 2.5);
        QTest::qWait(300); // the glow's fade and a few frames
        const QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        const QString path = testArtifactDir() + QStringLiteral("/live_grid.png");
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;
        const qreal dpr = shot.devicePixelRatio();
        // Samples the middle of the top edge, 1 unit inside, where a ring 2.5 wide covers the
        // tile. The grabbed image is in device pixels: with a ratio of 2, scene point (100, 50) is
        // pixel (200, 100).
        auto edge = [&](QQuickItem* item) {
            const QPointF p = item->mapToScene({item->width() / 2, 1});
            return shot.pixelColor((p * dpr).toPoint());
        };
        QVERIFY2(isAccent(edge(tile)), qPrintable(edge(tile).name()));
        auto* neighbour = scene.find(QStringLiteral("channel_7"))->findChild<QQuickItem*>(QStringLiteral("tile"));
        // Rules out a picture in which the accent is drawn on unfocused tiles as well.
        QVERIFY(!isAccent(edge(neighbour)));

        // Enter plays the focused channel; back closes the player onto the same grid.
        const int requests = provider.requests().size();
        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 1, 20000);
        QQuickItem* player = scene.navigator().currentScreen();
        QVERIFY(player);
        QCOMPARE(player->property("title").toString(), channels.at(6).rawName); // stored rows keep the raw name
        // Index 6 in the list is stream id 7, hence the different numbers in these two checks.
        QCOMPARE(player->property("url").toString(), service->getLiveUrl(7));
        QTest::qWait(500);
        key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 0, 20000);
        QTRY_VERIFY(scene.find(QStringLiteral("channelGrid"))->isVisible());
        QCOMPARE(state->channels()->count(), 40);
        QCOMPARE(state->focusedIndex(), 6);
        int listRequests = 0; // nothing is reloaded on return
        // Starts at the request count taken before Enter, so the requests of the first load are
        // left out.
        for (int i = requests; i < provider.requests().size(); ++i)
            listRequests += provider.requests()
                                .at(i)
                                .query.queryItemValue(QStringLiteral("action"))
                                .startsWith(QLatin1String("get_live"));
        QCOMPARE(listRequests, 0);
    }
};

QTEST_MAIN(TestLiveScreenshot)
#include "tst_live_screenshot.moc"
