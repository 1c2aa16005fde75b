/*
 * Checks how the arrow keys choose the next element on the screen. The first test gives plain
 * rectangles to the function that picks the nearest one. The later tests load small QML scenes and
 * go through items and key presses, adding visibility, clipping, scrolling and mirrored layouts.
 * Each scene sits in a harness local to its test, so focus and scroll positions do not carry over.
 * The language is shared by the process, and the test that changes it sets it back.
 */
#include "qml_harness.h"
#include "services/ui/app_locale.h"
#include "services/ui/focus_navigator.h"
#include "test_home.h"

#include <QtTest>

using D = FocusNavigator::Direction;
// Lets a list of rectangles be a column of the test table, where values travel as QVariant.
Q_DECLARE_METATYPE(QList<QRectF>)

namespace {

// A 3 x 3 grid of 100 x 100 tiles, 20 apart; tile r * 3 + c.
QList<QRectF> grid()
{
    QList<QRectF> g;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g << QRectF(c * 120, r * 120, 100, 100);
    return g;
}

// Category rows 200 x 40 down the left side.
QList<QRectF> panel()
{
    QList<QRectF> p;
    for (int i = 0; i < 10; ++i)
        p << QRectF(0, i * 40, 200, 40);
    return p;
}

} // namespace

class TestFocusNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nearest_data()
    {
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<QList<QRectF>>("candidates");
        QTest::addColumn<int>("direction");
        // An index into the candidates, or -1 when nothing lies that way.
        QTest::addColumn<int>("expected");
        // The grid rows pass the whole grid, the source tile included, so these rows also check
        // that a rectangle is never its own neighbour.
        const auto g = grid();
        QTest::newRow("grid right") << g[0] << g << int(D::Right) << 1;
        QTest::newRow("grid down") << g[0] << g << int(D::Down) << 3;
        QTest::newRow("grid left from the middle") << g[4] << g << int(D::Left) << 3;
        QTest::newRow("grid up from the bottom row") << g[7] << g << int(D::Up) << 4;
        QTest::newRow("left edge") << g[3] << g << int(D::Left) << -1;
        QTest::newRow("top edge") << g[1] << g << int(D::Up) << -1;
        // Tile 3 is next in the list but lies at the start of the row below, to the left of tile
        // 2, so Right finds nothing.
        QTest::newRow("end of a row does not wrap") << g[2] << g << int(D::Right) << -1;
        // The nearer tile is second in the list, so taking the first match would fail.
        QTest::newRow("nearest of two in a row")
            << QRectF(0, 0, 100, 100) << QList<QRectF>{{240, 0, 100, 100}, {120, 0, 100, 100}} << int(D::Right) << 1;
        // The first candidate is 20 away but starts at 110, below the source's bottom edge at 100.
        // The second is 300 away but level with the source, and for sideways moves being level
        // counts more.
        QTest::newRow("sideways: the band wins over a nearer diagonal")
            << QRectF(0, 0, 100, 100) << QList<QRectF>{{120, 110, 100, 100}, {400, 0, 100, 100}} << int(D::Right) << 1;
        // Going down, the far item is straight below but 400 away. The other one is off to the
        // side and ends at 220, before the far one even begins at 500, so it is taken: a move down
        // should not jump over a whole row.
        QTest::newRow("down: a wholly nearer offset item wins over a far one in the band")
            << QRectF(0, 0, 100, 100) << QList<QRectF>{{0, 500, 100, 100}, {150, 120, 100, 100}} << int(D::Down) << 1;
        // Here the offset item starts at 140 and the one straight below at 130, so being off to
        // the side is not made up for by being nearer.
        QTest::newRow("down: the band wins when the other is no nearer")
            << QRectF(0, 0, 100, 100) << QList<QRectF>{{150, 140, 100, 100}, {0, 130, 100, 100}} << int(D::Down) << 1;
        // The candidate starts at 150, before the source ends at 200, yet both its edges are
        // further right. Demanding a gap between the two would make it unreachable.
        QTest::newRow("overlapping neighbour to the right")
            << QRectF(0, 0, 200, 50) << QList<QRectF>{{150, 0, 200, 50}} << int(D::Right) << 0;
        QTest::newRow("nothing behind counts")
            << QRectF(200, 0, 100, 100) << QList<QRectF>{{0, 0, 100, 100}} << int(D::Right) << -1;
        // The tile spans 250 to 350 with its middle at 300. Panel rows 6, 7 and 8 all share some
        // of that height, and row 7, from 280 to 320, has the same middle.
        QTest::newRow("grid to panel: the row across from the tile")
            << QRectF(300, 250, 100, 100) << panel() << int(D::Left) << 7;
        // The row spans 200 to 240. The second tile ends at 220 and shares 20 of that height; the
        // third begins at 240 and merely touches it.
        QTest::newRow("panel to grid: the tile across from the row")
            << QRectF(0, 200, 200, 40) << QList<QRectF>{{300, 0, 100, 100}, {300, 120, 100, 100}, {300, 240, 100, 100}}
            << int(D::Right) << 1;
        // The source runs from 300 to 800, so its middle is at 550. The tile at 420 has its middle
        // at 470, 80 away, against 200 for the tile at 300, although that one lines up with the
        // source's left edge.
        QTest::newRow("a wide source goes to the tile nearest its middle")
            << QRectF(300, -80, 500, 44) << QList<QRectF>{{300, 0, 100, 100}, {420, 0, 100, 100}, {300, 120, 100, 100}}
            << int(D::Down) << 1;
        QTest::newRow("no candidates") << QRectF(0, 0, 10, 10) << QList<QRectF>{} << int(D::Down) << -1;
    }
    void nearest()
    {
        QFETCH(QRectF, from);
        QFETCH(QList<QRectF>, candidates);
        QFETCH(int, direction);
        QFETCH(int, expected);
        QCOMPARE(FocusNavigator::pickNearest(from, candidates, D(direction)), expected);
    }

    // Only items a user can see and reach count: hidden, disabled, transparent, empty, clipped
    // away, off-window and non-focusable items are passed over.
    void onlyVisibleFocusableItems()
    {
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
Item {
    component Box: Item { width: 80; height: 80; y: 100; activeFocusOnTab: true }
    Box { objectName: "from"; x: 0 }
    Box { objectName: "hidden"; x: 100; visible: false }
    Box { objectName: "disabled"; x: 200; enabled: false }
    Box { objectName: "transparent"; x: 300; opacity: 0 }
    Box { objectName: "empty"; x: 400; width: 0 }
    Item { x: 500; y: 0; width: 100; height: 300; clip: true
        Box { objectName: "clippedAway"; x: 200 } }
    Item { x: 620; width: 80; height: 80; y: 100; objectName: "plain" }
    Box { objectName: "target"; x: 1000 }
    Box { objectName: "offWindow"; x: 700; y: 2000 }
    Item { visible: false; Box { objectName: "insideHidden"; x: 900 } }
}
)"));
        auto* from = h.item("from");
        // The target is the farthest box to the right, so each item that should not count lies
        // nearer and would be found first if its check were dropped. Finding does not move the
        // focus; moveFrom below does.
        auto* next = FocusNavigator::findNext(from, D::Right);
        QVERIFY(next);
        QCOMPARE(next->objectName(), QStringLiteral("target"));
        QVERIFY(FocusNavigator::moveFrom(from, D::Right));
        QVERIFY(h.item("target")->hasActiveFocus());
        // Nothing reachable is left to the right of the target, and the return value has to say
        // that no move took place.
        QVERIFY(!FocusNavigator::moveFocus(h.view(), D::Right));
    }

    // Directions stay on screen in a mirrored layout: Right goes to the item drawn to the right,
    // which in a right-to-left row is the one before.
    void mirroredRowKeepsScreenDirections()
    {
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
import Quendal
Item {
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    Row {
        anchors.left: parent.left
        spacing: 20
        Repeater {
            model: 3
            TVFocusable { objectName: "tile" + index; width: 100; height: 100 }
        }
    }
}
)"));
        auto* first = h.item("tile0");
        auto* second = h.item("tile1");
        // Makes sure the mirroring took effect, with the first tile drawn on the right. In an
        // unmirrored row the checks below would be about something else.
        QVERIFY(first->mapToScene({0, 0}).x() > second->mapToScene({0, 0}).x());
        first->forceActiveFocus();
        // The first tile is the rightmost one, so Right has nowhere to go, although the next tile
        // in the model would be a step "forward".
        QVERIFY(!FocusNavigator::moveFocus(h.view(), D::Right));
        QVERIFY(FocusNavigator::moveFocus(h.view(), D::Left));
        QVERIFY(second->hasActiveFocus());
    }

    void rootKeysMoveWithRepeats()
    {
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
import Quendal
TVNavigationRoot {
    Grid {
        x: 40; y: 40; columns: 3; spacing: 20
        Repeater {
            model: 6
            TVFocusable { objectName: "tile" + index; width: 100; height: 100; autofocus: index === 0 }
        }
    }
}
)"));
        QVERIFY(h.item("tile0")->hasActiveFocus());
        h.press(Qt::Key_Right);
        QVERIFY(h.item("tile1")->hasActiveFocus());
        // A key held down moves the focus just as a first press does.
        h.press(Qt::Key_Right, true);
        QVERIFY(h.item("tile2")->hasActiveFocus());
        // Three columns put tile5 right under tile2.
        h.press(Qt::Key_Down, true);
        QVERIFY(h.item("tile5")->hasActiveFocus());
        h.press(Qt::Key_Down); // nothing below: focus stays
        QVERIFY(h.item("tile5")->hasActiveFocus());
        h.press(Qt::Key_Left, false, Qt::ShiftModifier); // with a modifier it is not a move
        QVERIFY(h.item("tile5")->hasActiveFocus());
        // Arrow keys can carry the keypad modifier without the user holding anything, so it must
        // not block the move as Shift does.
        h.press(Qt::Key_Left, false, Qt::KeypadModifier);
        QVERIFY(h.item("tile4")->hasActiveFocus());
    }

    // A page scrolling a list of rows and a row of chips: Down reaches rows below the fold one by
    // one and the page follows; Right reaches chips past the row's end; a row in view does not
    // move the page. Out of reach stays what no list can scroll in (the off-window box).
    void rowsBelowTheFoldScrollIn()
    {
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
import Quendal
TVNavigationRoot {
    component Box: Item { width: 100; height: 60; activeFocusOnTab: true }
    Box { objectName: "offWindow"; x: 1400; y: 100 }
    Flickable {
        objectName: "page"
        width: 400; height: 300; clip: true
        contentHeight: column.height
        Column {
            id: column
            spacing: 10
            Flickable {
                objectName: "chips"
                width: 400; height: 60; clip: true
                contentWidth: chipRow.width
                Row {
                    id: chipRow
                    spacing: 10
                    Repeater { model: 6; Box { objectName: "chip" + index } }
                }
            }
            Repeater { model: 8; Box { objectName: "row" + index } }
        }
    }
}
)",
                       QSize(1280, 720)));
        // In the page's content the chips take 0 to 60 and row i begins at 70 + 70 * i. With 300
        // visible, row 3 (280 to 340) is cut by the lower edge and row 4 begins below it.
        auto* page = h.item("page");
        h.item("row0")->forceActiveFocus();
        for (int i = 1; i < 8; ++i) {
            h.press(Qt::Key_Down);
            QVERIFY2(h.item(QByteArray("row" + QByteArray::number(i)).constData())->hasActiveFocus(),
                     qPrintable(QStringLiteral("Down from row %1").arg(i - 1)));
            // Mapped to the page itself and not to its content, so the scroll position is already
            // taken off and 0 to 300 is the visible part.
            const QRectF r = h.item(QByteArray("row" + QByteArray::number(i)).constData())
                                 ->mapRectToItem(page, QRectF(0, 0, 100, 60));
            QVERIFY2(r.top() >= 0 && r.bottom() <= page->height(),
                     qPrintable(QStringLiteral("row %1 out of view").arg(i)));
        }
        // Row 7 spans 560 to 620, so the page must have scrolled by 320 to show all of it. Row 6
        // then lies at 170 to 230 in the page, well inside, which is why the step up must not
        // scroll.
        const qreal bottom = page->property("contentY").toReal();
        QVERIFY(bottom > 0);
        h.press(Qt::Key_Up); // row 6 is in view: the page stays
        QVERIFY(h.item("row6")->hasActiveFocus());
        QCOMPARE(page->property("contentY").toReal(), bottom);

        h.item("chip0")->forceActiveFocus();
        // The page follows focus set from code too, not just key presses, and does so at once:
        // there is no waiting here for a scroll to finish.
        QCOMPARE(page->property("contentY").toReal(), 0.0); // the chips' row came back into view
        for (int i = 1; i < 6; ++i)
            h.press(Qt::Key_Right);
        QVERIFY(h.item("chip5")->hasActiveFocus());
        // Six chips of 100 with gaps of 10 are 650 wide; less the 400 visible, the last chip is
        // fully shown at 250.
        QCOMPARE(h.item("chips")->property("contentX").toReal(), 6 * 110.0 - 10 - 400);
        // The off-window box lies further right, but no list can bring it in, so the focus stays
        // on the last chip.
        h.press(Qt::Key_Right);
        QVERIFY(h.item("chip5")->hasActiveFocus());
    }

    // A bar under a page: Down from it does not climb into the page's rows hidden below the fold,
    // which Down from inside the page still reaches.
    void barUnderAPageKeepsDown()
    {
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
import Quendal
TVNavigationRoot {
    component Box: Item { width: 100; height: 60; activeFocusOnTab: true }
    Flickable {
        width: 400; height: 300; clip: true
        contentHeight: column.height
        Column {
            id: column
            spacing: 10
            Repeater { model: 8; Box { objectName: "row" + index } }
        }
    }
    Box { objectName: "bar"; y: 400 }
}
)",
                       QSize(1280, 720)));
        // Unscrolled, row 6 would lie at 420 to 480 and row 7 at 490 to 550, so by position alone
        // row 7 is below the bar at 400 to 460. It is clipped by the page, and coming from outside
        // that must rule it out.
        h.item("bar")->forceActiveFocus();
        h.press(Qt::Key_Down);
        QVERIFY(h.item("bar")->hasActiveFocus());
        // Row 3 ends at 270 and is in view; the two steps go to row 4, cut by the lower edge, and
        // to row 5, wholly below it. From inside, the same clipping must not stop the move.
        h.item("row3")->forceActiveFocus();
        h.press(Qt::Key_Down);
        h.press(Qt::Key_Down);
        QVERIFY(h.item("row5")->hasActiveFocus());
    }

    // Focus on a screen, not on an element of it: the first arrow, whichever, reaches the first
    // element as the screen reads, from the left, or from the right in Arabic.
    void firstArrowReachesTheFirstElement_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("first");
        // The box on the right is 16 higher than the one on the left, but their heights overlap,
        // so they read as one line and the language decides which end comes first. Picking the
        // topmost box would fail the English rows.
        QTest::newRow("en down") << "en" << int(Qt::Key_Down) << "topStart";
        QTest::newRow("en up") << "en" << int(Qt::Key_Up) << "topStart";
        QTest::newRow("ar down") << "ar" << int(Qt::Key_Down) << "topEnd";
        // Left and Up are in the table because the direction must not matter as long as no element
        // holds the focus.
        QTest::newRow("ar left") << "ar" << int(Qt::Key_Left) << "topEnd";
    }
    void firstArrowReachesTheFirstElement()
    {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(QString, first);
        TestHome home;
        // Set before the scene is loaded, so the layout is built in that language from the start.
        QCoro::waitFor(AppLocale::set(language));
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
import Quendal
TVNavigationRoot {
    component Box: Item { width: 100; height: 60; activeFocusOnTab: true }
    Item {
        objectName: "screen"
        anchors.fill: parent
        focus: true
        Box { objectName: "below"; x: 500; y: 700 }
        // Placed, not anchored: a set x is not mirrored.
        Box { objectName: "topEnd"; x: 1180; y: 24 }
        Box { objectName: "topStart"; x: 0; y: 40 }
        Box { objectName: "middle"; x: 500; y: 300 }
    }
}
)",
                       QSize(1280, 720)));
        // The screen item fills the window, so no element lies beyond its edges in any direction;
        // a search from its rectangle would not do for the first arrow.
        h.item("screen")->forceActiveFocus();
        QVERIFY(h.item("screen")->hasActiveFocus());
        h.press(key);
        // Done before the check, because a failing QVERIFY leaves the function at once and the
        // tests after it would run in Arabic.
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
        QVERIFY2(h.item(first.toLatin1().constData())->hasActiveFocus(),
                 qPrintable(h.view()->activeFocusItem()->objectName()));
    }
};

QTEST_MAIN(TestFocusNavigator)
#include "tst_focus_navigator.moc"
