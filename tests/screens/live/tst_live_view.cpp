// The Live browser's view offscreen: focus hand-offs between panel, search and grid, the heart,
// the texts and the phone list.
#include "screens/live/live_screen.h"
#include "services/db/db_service.h"
#include "services/user/favorites_service.h"

#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "qml_harness.h"
#include "wait_task.h"

#include <QQmlContext>
#include <QtTest>

namespace {

// The scene reads testService from the root context, so that property has to exist before the
// scene is loaded. The objectName "screen" is the handle by which the fixture finds the LiveScreen
// and its state.
const QByteArray kScene = "import QtQuick\n"
                          "import Quendal\n"
                          "TVNavigationRoot {\n"
                          "    LiveScreen { objectName: \"screen\"; anchors.fill: parent; focus: true;"
                          " service: testService }\n"
                          "}\n";

// The name of the nearest named piece of the screen around the focused item.
QString focusedName(QQuickWindow* window)
{
    // Focus can sit on an inner, unnamed item, so the walk goes up through the visual parents
    // until a known name turns up. With nothing focused it returns an empty string, which lets
    // QTRY_COMPARE keep polling.
    for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem()) {
        const QString n = i->objectName();
        if (n.startsWith(QLatin1String("channel_")) || n.startsWith(QLatin1String("category_")) ||
            n == QLatin1String("searchField"))
            return n;
    }
    return {};
}

// Member order matters here: members are destroyed in reverse, so the harness and its QML go
// before the service they hold by raw pointer, and the home goes last.
struct Screen {
    db_fixture::Home home;
    FakeXtreamServer provider;
    std::shared_ptr<XtreamService> service = makeService<XtreamService>(provider.config());
    QmlHarness h;
    LiveScreenState* state = nullptr;

    // Seeds the database first and loads the scene last, so the rows are there when the screen
    // starts reading. Stream ids start at 1 while tile names count from 0: channel_0 shows id 1.
    // Every channel is in category 1, and category 2 stays empty.
    explicit Screen(int channels, QSize size = QSize(1280, 720))
    {
        QList<LiveStream> list;
        for (int i = 0; i < channels; ++i) {
            LiveStream s = db_fixture::channel(i + 1, QStringLiteral("Channel %1").arg(i + 1));
            s.categoryId = QStringLiteral("1");
            list << s;
        }
        waitTask(DbService::syncCategories({db_fixture::category(QStringLiteral("1"), QStringLiteral("News")),
                                            db_fixture::category(QStringLiteral("2"), QStringLiteral("Sport"))},
                                           QStringLiteral("live")));
        // For an empty catalogue the stream sync is skipped altogether, which leaves categories
        // without any channels.
        if (!list.isEmpty())
            waitTask(DbService::syncLive(list));
        h.view()->rootContext()->setContextProperty(QStringLiteral("testService"), service.get());
        // A constructor cannot fail a test with QVERIFY and stop its caller, so a scene that does
        // not load ends the process here, before state is looked up.
        if (!h.load(kScene, size))
            qFatal("the Live screen did not load");
        state = h.item("screen")->findChild<LiveScreenState*>();
    }
    QString focused() const { return focusedName(h.view()); }
    void key(int k)
    {
        h.press(k);
        h.release(k);
    }
};

} // namespace

// Every test builds its own Screen, so no selection, focus or favourite passes from one to the
// next.
class TestLiveView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsOnTheFavouritesRow()
    {
        Screen s(12);
        QVERIFY(s.state);
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__"));
        // The plain comparisons below do not retry, so loading has to be over before they run.
        QTRY_VERIFY(!s.state->loadingStreams());
        QCOMPARE(s.h.item("channelCount")->property("text").toString(), QStringLiteral("12 channels"));
        QCOMPARE(s.h.item("panelTitle")->property("text").toString(), QStringLiteral("Live TV"));
        QVERIFY(s.h.item("channelGrid")->isVisible());
        QVERIFY(!s.h.item("noChannels")->isVisible());
        QCOMPARE(s.h.item("searchField")->property("hintText").toString(), QStringLiteral("Search channels..."));
    }

    void emptyCatalogueSaysNoChannels()
    {
        Screen s(0);
        // The database holds no streams, and the scripted empty bodies make the provider agree, so
        // the result does not rest on what the fake answers by default.
        s.provider.script(QStringLiteral("get_live_streams"),
                          QList<FakeXtreamServer::Fault>(2, FakeXtreamServer::body("[]")));
        QTRY_VERIFY(s.state->allLoaded());
        QTRY_VERIFY(s.h.item("noChannels")->isVisible());
        QCOMPARE(s.h.item("channelCount")->property("text").toString(), QStringLiteral("0 channels"));
    }

    // Panel -> search -> grid and back, and the grid's own moves by index.
    void focusHandOffs()
    {
        // At this width the grid has five columns, so 23 channels give rows starting at 0, 5, 10,
        // 15 and 20, and the last row holds just 20, 21 and 22.
        Screen s(23);
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__"));
        QTRY_VERIFY(!s.state->loadingStreams());
        s.key(Qt::Key_Right);
        QTRY_COMPARE(s.focused(), QStringLiteral("searchField"));
        s.key(Qt::Key_Down);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_0"));
        QCOMPARE(s.state->focusedIndex(), 0);
        // Four presses go from 0 to 4; the fifth must neither wrap nor drop to tile 5.
        for (int i = 0; i < 5; ++i)
            s.key(Qt::Key_Right); // stops at the row's end
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_4"));
        s.key(Qt::Key_Down);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_9"));
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_6"));
        s.key(Qt::Key_Left); // the seventh tile moves to the sixth
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_5"));
        s.key(Qt::Key_Left); // the sixth, first of its row, hands over to the panel
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__"));
        // focusedIndex is therefore no proof that the grid has the focus; focused() tells where it
        // really is.
        QCOMPARE(s.state->focusedIndex(), 5); // the last tile stays marked

        // Rows below the view are reached by index; the last row's gap goes to the last tile.
        s.key(Qt::Key_Right);
        QTRY_COMPARE(s.focused(), QStringLiteral("searchField"));
        // Tile 5 is still marked, yet entering from the search field starts at the first tile
        // again.
        s.key(Qt::Key_Down);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_0"));
        // Each press adds a row of five: 0, 5, 10, 15, 20.
        for (int i = 0; i < 4; ++i)
            s.key(Qt::Key_Down);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_20"));
        // The first two presses reach 21 and 22; the third has no tile to go to and stays on 22.
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_22"));
        // The column is kept on the way up: 22, 17, 12, 7, 2.
        for (int i = 0; i < 4; ++i)
            s.key(Qt::Key_Up);
        QTRY_COMPARE(s.focused(), QStringLiteral("channel_2"));
        s.key(Qt::Key_Up); // the first row hands over to the search field
        QTRY_COMPARE(s.focused(), QStringLiteral("searchField"));
        s.key(Qt::Key_Left);
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__"));
    }

    void panelSelectsWithEnter()
    {
        Screen s(7);
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__"));
        QTRY_VERIFY(!s.state->loadingStreams());
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Down);
        QTRY_COMPARE(s.focused(), QStringLiteral("category_1"));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.state->selectedCategoryId(), QStringLiteral("1"));
        QTRY_VERIFY(!s.state->loadingStreams());
        // All seven channels belong to category 1, so this count equals the whole catalogue. The
        // selected id and the two flags are what show that Return made the choice.
        QCOMPARE(s.state->channels()->count(), 7);
        QVERIFY(s.h.item("category_1")->property("selected").toBool());
        QVERIFY(!s.h.item("category___all__")->property("selected").toBool());
    }

    void searchFieldFiltersAndClears()
    {
        Screen s(23);
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__")); // initial focus first
        QTRY_VERIFY(!s.state->loadingStreams());
        s.key(Qt::Key_Right);
        QTRY_COMPARE(s.focused(), QStringLiteral("searchField"));
        for (char c : QByteArray("channel 2"))
            QTest::keyClick(s.h.view(), c);
        // Waits for the whole query, since the counts below would differ for a half-typed one.
        QTRY_COMPARE(s.state->searchQuery(), QStringLiteral("channel 2"));
        QCOMPARE(s.state->channels()->count(), 5); // 2, 20, 21, 22, 23
        QCOMPARE(s.h.item("channelCount")->property("text").toString(), QStringLiteral("5 channels"));
        QQuickItem* clear = nullptr;
        // The button is looked up again on each retry until it exists, and the assignment inside
        // the macro keeps the pointer for the click.
        QTRY_VERIFY((clear = s.h.item("clearSearch")));
        s.h.click(clear);
        QTRY_COMPARE(s.state->channels()->count(), 23);
        QCOMPARE(s.h.item("searchField")->property("text").toString(), QString());
    }

    void heartTogglesWithoutPlaying()
    {
        Screen s(3);
        QTRY_VERIFY(!s.state->loadingStreams());
        QQuickItem* tile = nullptr;
        // channel_1 is the second tile, so its stream id is 2, the value expected in favoriteIds
        // below.
        QTRY_VERIFY((tile = s.h.item("channel_1")));
        auto* heart = tile->findChild<QQuickItem*>(QStringLiteral("heart"));
        QVERIFY(heart);
        QCOMPARE(heart->property("text").toString(), QStringLiteral("♡"));
        s.h.click(heart);
        QTRY_COMPARE(s.state->favoriteIds(), (QSet<qint64>{2}));
        QTRY_COMPARE(heart->property("text").toString(), QStringLiteral("♥"));
        // Asks the service as well, so a heart that changed only in the screen's state would fail.
        QCOMPARE(waitTask(FavoritesService::getByType(QStringLiteral("live"))).size(), 1);
        QCOMPARE(s.state->focusedIndex(), -1); // the tap stayed on the heart
    }

    void phoneLayoutIsAList()
    {
        // The size is the only thing that differs from the other tests; 700 pixels of width is
        // enough to get the list and the shorter texts.
        Screen s(4, QSize(700, 900));
        QTRY_VERIFY(!s.state->loadingStreams());
        QTRY_VERIFY(s.h.item("channelList")->isVisible());
        QVERIFY(!s.h.item("channelGrid")->isVisible());
        QVERIFY(!s.h.item("channelCount")->isVisible());
        QCOMPARE(s.h.item("panelTitle")->property("text").toString(), QStringLiteral("Live"));
        QCOMPARE(s.h.item("searchField")->property("hintText").toString(), QStringLiteral("Search..."));
        QTRY_COMPARE(s.focused(), QStringLiteral("category___favorites__"));
    }
};

QTEST_MAIN(TestLiveView)
#include "tst_live_view.moc"
