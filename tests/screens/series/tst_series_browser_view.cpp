/*
 * Drives the series browser with key presses in a real QML window and checks where focus and
 * sorting end up. For each test, init fills a fresh database, loads the screen and waits until it
 * has settled, so a test starts with focus on the first category row. The tests look items up by
 * object name and read the rest from the screen's state object.
 */
#include "db_fixture.h"
#include "qml_harness.h"
#include "screens/series/series_screen.h"
#include "services/db/db_service.h"

#include <QtTest>

#include <memory>

namespace {

const QByteArray kScreen = "import QtQuick\nimport Quendal\n"
                           "TVNavigationRoot { SeriesScreen { objectName: \"screen\"; anchors.fill: parent } }\n";

} // namespace

// The browser's keys on a real window over a filled database: 20 series in one category.
class TestSeriesBrowserView : public QObject {
    Q_OBJECT

    std::unique_ptr<db_fixture::Home> home;
    std::unique_ptr<QmlHarness> h;

    SeriesScreenState* state() const { return h->item("screen")->property("state").value<SeriesScreenState*>(); }
    QQuickItem* tile(int i) const { return h->item(QByteArray("seriesTile" + QByteArray::number(i)).constData()); }
    // Asks the screen itself to move focus, then waits until the tile exists and holds it, since
    // the tile may not be there at once.
    void focusTile(int i)
    {
        QMetaObject::invokeMethod(h->item("screen"), "focusTile", Q_ARG(QVariant, i));
        QTRY_VERIFY(tile(i) && tile(i)->hasActiveFocus());
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<db_fixture::Home>();
        QList<SeriesInfo> list;
        for (int i = 1; i <= 20; ++i) {
            // Padding to two digits (Show 01 to Show 20) makes name order the same as id order.
            SeriesInfo s = db_fixture::series(i, QStringLiteral("Show %1").arg(i, 2, 10, QLatin1Char('0')));
            s.categoryId = QStringLiteral("1");
            s.rating = QString::number(i % 10);
            list << s;
        }
        // Both syncs finish before the window loads, so the screen's first read finds the data in
        // place.
        waitTask(DbService::syncSeries(list));
        waitTask(DbService::syncCategories({db_fixture::category(QStringLiteral("1"), QStringLiteral("Drama"))},
                                           QStringLiteral("series")));
        h = std::make_unique<QmlHarness>();
        QVERIFY(h->load(kScreen, QSize(1280, 720)));
        QTRY_VERIFY_WITH_TIMEOUT(state()->allLoaded() && !state()->loadingSeries(), 30000);
        QTRY_VERIFY(tile(0));
        // The first panel row takes focus once the panel is in.
        QTRY_VERIFY(h->item("firstCategory")->hasActiveFocus());
    }
    void cleanup()
    {
        // The window goes before the database home it reads from.
        h.reset();
        home.reset();
    }

    // The grid is six tiles wide at this window size: 0, 6 and 12 start a row and hand focus to
    // the panel, while 1 and 7 move one tile left.
    void arrowLeftFromGrid_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("0") << 0 << "firstCategory";
        QTest::newRow("6") << 6 << "firstCategory";
        QTest::newRow("12") << 12 << "firstCategory";
        QTest::newRow("1") << 1 << "seriesTile0";
        QTest::newRow("7") << 7 << "seriesTile6";
    }
    void arrowLeftFromGrid()
    {
        QFETCH(int, from);
        QFETCH(QString, to);
        focusTile(from);
        QCOMPARE(state()->focusedIndex(), from);
        h->press(Qt::Key_Left);
        h->release(Qt::Key_Left);
        QTRY_VERIFY(h->item(to.toLatin1().constData())->hasActiveFocus());
    }

    void downFromSearchReachesFirstTile()
    {
        h->press(Qt::Key_Right); // the panel row hands on to the field
        h->release(Qt::Key_Right);
        QTRY_VERIFY(h->item("seriesSearch")->hasActiveFocus());
        h->press(Qt::Key_Down);
        h->release(Qt::Key_Down);
        QTRY_VERIFY(tile(0)->hasActiveFocus());
        h->press(Qt::Key_Down);
        h->release(Qt::Key_Down);
        QTRY_VERIFY(tile(6)->hasActiveFocus());
    }

    void sortChipByKey()
    {
        QQuickItem* chip = h->item("sortRating");
        chip->forceActiveFocus();
        h->press(Qt::Key_Return);
        h->release(Qt::Key_Return);
        // Read straight after the key with no retry, so the new order must be in place by then.
        QCOMPARE(state()->sortBy(), QStringLiteral("rating"));
        QVERIFY(!state()->sortAsc());
        // Ratings are id % 10 here: 9 first, the higher id first among equals.
        QCOMPARE(state()->filteredList().first().seriesId, qint64(19));
    }
};

QTEST_MAIN(TestSeriesBrowserView)
#include "tst_series_browser_view.moc"
