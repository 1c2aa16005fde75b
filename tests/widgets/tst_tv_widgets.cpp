/*
 * Loads small QML scenes, sends them keys, clicks and resizes, and checks what the widgets did,
 * where focus went and which keys were left to the items above. The scenes count and log events in
 * root properties, which the tests read back through the harness. Every test builds its own
 * harness, so no focus or counter carries over. The window's width chooses between the phone and
 * TV layouts, and the text field puts its hand-off off until the frame ends, so those checks poll
 * or wait.
 */
#include "qml_harness.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// A focusable under a catcher that logs (and, when told, takes) what the element leaves, under
// the root key bindings.
const QByteArray kFocusable = R"(
import QtQuick
import Quendal
TVNavigationRoot {
    id: root
    property int taps: 0
    property string log: ""
    property bool typing: false
    property bool catcherTakes: true
    Item {
        anchors.fill: parent
        focus: true
        Keys.onPressed: (e) => { root.log += "down:" + e.key + (e.isAutoRepeat ? "r " : " "); e.accepted = root.catcherTakes }
        Keys.onReleased: (e) => { root.log += "up:" + e.key + " "; e.accepted = true }
        TVFocusable {
            objectName: "a"
            x: 100; y: 100; width: 200; height: 120
            autofocus: true
            ignoreEnter: () => root.typing
            onTap: root.taps++
            Rectangle { anchors.fill: parent; radius: 14; color: "#1a1a3a" }
        }
        TVFocusable { objectName: "b"; x: 400; y: 100; width: 200; height: 120 }
    }
}
)";

// A search field with neighbours on all four sides.
const QByteArray kField = R"(
import QtQuick
import Quendal
TVNavigationRoot {
    id: root
    property int downs: 0
    property int lefts: 0
    property bool withLeft: false
    property alias tv: field.tvLayout
    property bool mirrored: false
    LayoutMirroring.enabled: mirrored
    TVFocusable { objectName: "left"; x: 20; y: 200; width: 150; height: 44 }
    TVFocusable { objectName: "right"; x: 800; y: 200; width: 150; height: 44 }
    TVFocusable { objectName: "up"; x: 300; y: 80; width: 150; height: 44 }
    TVFocusable { objectName: "below"; x: 300; y: 400; width: 150; height: 44 }
    TVTextField {
        id: field
        objectName: "field"
        x: 300; y: 200; width: 400
        text: "matrix"
        hintText: "Search..."
        autofocus: true
        leftAction: root.withLeft ? function() { root.lefts++ } : null
        onMoveDown: root.downs++
    }
}
)";

// The tiles stand between "west" and "east", so a horizontal move has a target on both sides. Only
// "first" counts moveRight, and focus staying there shows that the key was handed off rather than
// used as a move.
const QByteArray kTiles = R"(
import QtQuick
import Quendal
TVNavigationRoot {
    id: root
    property int taps: 0
    property int rights: 0
    property bool mirrored: false
    LayoutMirroring.enabled: mirrored
    Column {
        x: 500; y: 100
        TVCategoryTile { objectName: "first"; name: "News"; large: true; badge: "FR"; onTap: root.taps++; onMoveRight: root.rights++ }
        TVCategoryTile { objectName: "second"; name: "Sport"; large: true; onTap: root.taps++ }
    }
    TVFocusable { objectName: "east"; x: 1000; y: 100; width: 100; height: 44 }
    TVFocusable { objectName: "west"; x: 100; y: 100; width: 100; height: 44 }
}
)";

// A narrow panel inside the screen: the layout is the window's, not the panel's.
const QByteArray kLayout = R"(
import QtQuick
import Quendal
Item {
    readonly property bool tv: TvLayout.active
    Item { objectName: "panel"; width: 300; height: 100; readonly property bool tv: TvLayout.active }
}
)";

// A two-button message under a catcher that logs the keys the dialog leaves.
const QByteArray kMessage = R"(
import QtQuick
import Quendal
FocusScope {
    id: root
    property int result: -2
    property string passed: ""
    focus: true
    Keys.onPressed: (e) => { root.passed += e.key + " " }
    MessageDialog {
        title: "Local Recording"
        text: "Saved on this device."
        buttons: ["Cancel", "I Understand"]
        onFinished: (index) => root.result = index
    }
}
)";

} // namespace

class TestTvWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void focusableKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<bool>("catcherTakes");
        QTest::addColumn<int>("taps");
        // Whether the catcher above the element saw the key-down, as opposed to the element taking
        // it.
        QTest::addColumn<bool>("reachedAbove");
        QTest::newRow("Select acts on key-down") << int(Qt::Key_Select) << false << false << true << 1 << false;
        QTest::newRow("Return acts on key-down") << int(Qt::Key_Return) << false << false << true << 1 << false;
        QTest::newRow("keypad Enter acts on key-down") << int(Qt::Key_Enter) << false << false << true << 1 << false;
        QTest::newRow("ignoreEnter leaves Return to the handler above")
            << int(Qt::Key_Return) << false << true << true << 0 << true;
        QTest::newRow("ignoreEnter leaves keypad Enter too")
            << int(Qt::Key_Enter) << false << true << true << 0 << true;
        // ignoreEnter covers Return and keypad Enter only, so a remote's Select still taps while
        // the user is typing.
        QTest::newRow("ignoreEnter does not touch Select")
            << int(Qt::Key_Select) << false << true << true << 1 << false;
        QTest::newRow("a repeat is not the element's") << int(Qt::Key_Return) << true << false << true << 0 << true;
        // The element passes the repeat up and the catcher declines it, so the root's own binding
        // makes the tap. In the row before, the catcher takes it and the count stays 0.
        QTest::newRow("a repeat reaches the root's activation")
            << int(Qt::Key_Return) << true << false << false << 1 << true;
        // The pair of Space rows differs only in whether the catcher takes the key, which shows
        // that the tap comes from the root and not from the element.
        QTest::newRow("Space is left to the root") << int(Qt::Key_Space) << false << false << true << 0 << true;
        QTest::newRow("the root activates on Space") << int(Qt::Key_Space) << false << false << false << 1 << true;
        QTest::newRow("other keys pass") << int(Qt::Key_A) << false << false << false << 0 << true;
    }
    void focusableKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, typing);
        QFETCH(bool, catcherTakes);
        QFETCH(int, taps);
        QFETCH(bool, reachedAbove);
        QmlHarness h;
        QVERIFY(h.load(kFocusable));
        // Set after loading and before the key, because the handlers read both properties at the
        // moment of the press.
        h.root()->setProperty("typing", typing);
        h.root()->setProperty("catcherTakes", catcherTakes);
        QVERIFY(h.item("a")->hasActiveFocus());
        // Keypad Enter is sent with the keypad modifier, as a real keypad sends it.
        h.press(key, autoRepeat, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(h.root()->property("taps").toInt(), taps);
        // The log starts empty and only a press is sent, so a leading "down:" means the key got
        // past the element.
        QCOMPARE(h.root()->property("log").toString().startsWith(QStringLiteral("down:")), reachedAbove);
    }

    void keyUpIsLeftAlone()
    {
        QmlHarness h;
        QVERIFY(h.load(kFocusable));
        h.press(Qt::Key_Return);
        h.release(Qt::Key_Return);
        QCOMPARE(h.root()->property("taps").toInt(), 1);
        // The whole log is compared. Return is key 16777220, so it must read "up:16777220 ": the
        // element took the press, and the release went on to the catcher without a second tap.
        QCOMPARE(h.root()->property("log").toString(), QStringLiteral("up:%1 ").arg(int(Qt::Key_Return)));
    }

    void tapRunsTheActionAndRingFollowsFocus()
    {
        QmlHarness h;
        QVERIFY(h.load(kFocusable));
        // The catcher would otherwise swallow the arrow used further down, and the root could not
        // move focus.
        h.root()->setProperty("catcherTakes", false);
        auto* a = h.item("a");
        auto* ring = a->findChild<QQuickItem*>(QStringLiteral("focusRing"));
        auto* glow = a->findChild<QQuickItem*>(QStringLiteral("focusGlow"));
        QVERIFY(ring && glow);
        // border is a grouped property, so its width is read through the object it returns. The
        // ring and glow are polled because they need not have reached their final values when
        // loading returns.
        QTRY_COMPARE(ring->property("border").value<QObject*>()->property("width").toReal(), 2.5);
        QTRY_COMPARE(glow->opacity(), 1.0);
        QCOMPARE(ring->property("border").value<QObject*>()->property("color").value<QColor>(),
                 QColor(0x00, 0xE5, 0xFF));

        // Clicking "b" must not add to the count, which belongs to "a" alone.
        h.click(h.item("b"));
        h.click(a);
        QCOMPARE(h.root()->property("taps").toInt(), 1);
        // A tap does not take focus; the arrow does.
        h.press(Qt::Key_Right);
        QVERIFY(h.item("b")->hasActiveFocus());
        QTRY_COMPARE(ring->property("border").value<QObject*>()->property("width").toReal(), 0.0);
        // The glow has to stop being visible, which is more than its ring shrinking to 0.
        QTRY_VERIFY(!glow->isVisible());
    }

    void fieldHandsFocusOn_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("withLeft");
        QTest::addColumn<bool>("mirrored");
        // An empty name means that no neighbour gets focus because an action ran instead. The
        // field's scope then keeps active focus, though its input has let go.
        QTest::addColumn<QString>("focused"); // after the move; empty: the field's own scope
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("lefts");
        QTest::newRow("left, no action: the item to the left")
            << int(Qt::Key_Left) << false << false << "left" << 0 << 0;
        QTest::newRow("left with an action") << int(Qt::Key_Left) << true << false << "" << 0 << 1;
        QTest::newRow("right") << int(Qt::Key_Right) << true << false << "right" << 0 << 0;
        QTest::newRow("up") << int(Qt::Key_Up) << false << false << "up" << 0 << 0;
        QTest::newRow("down runs onDown") << int(Qt::Key_Down) << false << false << "" << 1 << 0;
        // Submitting and pressing Down share one outcome, so both rows expect a single onMoveDown.
        QTest::newRow("submit runs onDown") << int(Qt::Key_Return) << false << false << "" << 1 << 0;
        // leftAction belongs to the start side. Mirroring puts that side on the right, so Right
        // runs the action, while Left becomes an ordinary move by position.
        QTest::newRow("mirrored: Right is the start side") << int(Qt::Key_Right) << true << true << "" << 0 << 1;
        QTest::newRow("mirrored: Left goes to the item on the left")
            << int(Qt::Key_Left) << true << true << "left" << 0 << 0;
    }
    void fieldHandsFocusOn()
    {
        QFETCH(int, key);
        QFETCH(bool, withLeft);
        QFETCH(bool, mirrored);
        QFETCH(QString, focused);
        QFETCH(int, downs);
        QFETCH(int, lefts);
        QmlHarness h;
        // Loaded at the harness's default size, where the field uses the TV layout. The phone test
        // below passes a narrow size to get the other behaviour.
        QVERIFY(h.load(kField));
        h.root()->setProperty("withLeft", withLeft);
        h.root()->setProperty("mirrored", mirrored);
        auto* field = h.item("field");
        // The field is a scope around an inner input. Keys, caret and active focus belong to the
        // input, so they are checked there and not on the field.
        auto* input = field->property("input").value<QQuickItem*>();
        QVERIFY(input->hasActiveFocus());
        input->setProperty("cursorPosition", 3); // the caret in the middle changes nothing
        h.press(key);
        // The hand-off waits for the frame to end.
        QCOMPARE(h.root()->property("downs").toInt(), 0);
        // The input gives up focus at once, even though the action or the move comes later.
        QVERIFY(!input->hasFocus());
        // Waits for exactly one outcome by adding up the action counts and 1 if active focus has
        // left the field. For Right, 0 + 0 + 1 matches an expected 0 + 0 + 1. For Down, 1 + 0 + 0
        // matches 1 + 0 + 0, which also requires the field itself to hold active focus.
        QTRY_COMPARE(h.root()->property("downs").toInt() + h.root()->property("lefts").toInt() +
                         int(!h.view()->activeFocusItem() || h.view()->activeFocusItem() != field),
                     downs + lefts + int(!focused.isEmpty()));
        // The sum above cannot tell one action from the other, so each count is checked
        // separately.
        QCOMPARE(h.root()->property("downs").toInt(), downs);
        QCOMPARE(h.root()->property("lefts").toInt(), lefts);
        if (!focused.isEmpty())
            QVERIFY(h.item(qPrintable(focused))->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral("matrix"));
        // The arrow must not also have acted as an editing key, so the caret is still where the
        // test put it.
        QCOMPARE(input->property("cursorPosition").toInt(), 3);
    }

    void fieldHeldArrowMovesToo()
    {
        QmlHarness h;
        QVERIFY(h.load(kField));
        // The second argument marks the key as a repeat. The field moves on held arrows, whereas a
        // focusable leaves a held Return to the items above.
        h.press(Qt::Key_Up, true);
        QTRY_VERIFY(h.item("up")->hasActiveFocus());
    }

    void phoneFieldMovesTheCaret()
    {
        QmlHarness h;
        // A window 600 wide is below the TV limit, so the arrows go back to editing the text.
        QVERIFY(h.load(kField, QSize(600, 700)));
        auto* field = h.item("field");
        QVERIFY(!field->property("tvLayout").toBool());
        auto* input = field->property("input").value<QQuickItem*>();
        input->setProperty("cursorPosition", 3);
        h.press(Qt::Key_Left);
        h.press(Qt::Key_Down);
        // Lets a postponed hand-off come out before the counts are read as 0.
        QTest::qWait(20);
        // The caret goes from 3 to 2 with Left, then to 6 with Down, the end of the six letters of
        // "matrix".
        QCOMPARE(input->property("cursorPosition").toInt(), 6); // Left, then Down to the end
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(h.root()->property("downs").toInt(), 0);
        QCOMPARE(h.root()->property("lefts").toInt(), 0);
    }

    void fieldGoneBeforeTheFrameEndsRunsNothing()
    {
        QmlHarness h;
        QVERIFY(h.load(kField));
        h.press(Qt::Key_Down);
        // Deleted between the key press and the end of the frame, while the hand-off is still
        // pending.
        delete h.item("field");
        // Long enough for the postponed call to have run, so a count of 0 shows it was dropped
        // along with the field.
        QTest::qWait(50);
        QCOMPARE(h.root()->property("downs").toInt(), 0);
    }

    void categoryTileKeys_data()
    {
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("focused");
        QTest::newRow("Select") << false << int(Qt::Key_Select) << 1 << 0 << "first";
        QTest::newRow("Return") << false << int(Qt::Key_Return) << 1 << 0 << "first";
        QTest::newRow("Right hands off") << false << int(Qt::Key_Right) << 0 << 1 << "first";
        QTest::newRow("Down goes to the next row") << false << int(Qt::Key_Down) << 0 << 0 << "second";
        QTest::newRow("Left is a plain move") << false << int(Qt::Key_Left) << 0 << 0 << "west";
        // Mirroring swaps the hand-off side: Left now emits moveRight and leaves focus alone,
        // while Right moves to "east" by position.
        QTest::newRow("mirrored: Left hands off") << true << int(Qt::Key_Left) << 0 << 1 << "first";
        QTest::newRow("mirrored: Right is a plain move") << true << int(Qt::Key_Right) << 0 << 0 << "east";
    }
    void categoryTileKeys()
    {
        QFETCH(bool, mirrored);
        QFETCH(int, key);
        QFETCH(int, taps);
        QFETCH(int, rights);
        QFETCH(QString, focused);
        QmlHarness h;
        QVERIFY(h.load(kTiles));
        h.root()->setProperty("mirrored", mirrored);
        // Nothing in this scene asks for autofocus, so the starting tile is focused by hand.
        h.item("first")->forceActiveFocus();
        h.press(key);
        QCOMPARE(h.root()->property("taps").toInt(), taps);
        QCOMPARE(h.root()->property("rights").toInt(), rights);
        // For a tap or a hand-off the expected name is "first", so this also checks that neither
        // of them moves focus.
        QVERIFY(h.item(qPrintable(focused))->hasActiveFocus());
    }

    void categoryTileLooks()
    {
        QmlHarness h;
        QVERIFY(h.load(kTiles));
        auto* first = h.item("first");
        // Looks the item up and reads its colour on each call, so every check below sees the state
        // just set.
        auto background = [&] {
            return first->findChild<QQuickItem*>(QStringLiteral("tileBackground"))->property("color").value<QColor>();
        };
        auto* badge = first->findChild<QQuickItem*>(QStringLiteral("tileBadge"));
        QVERIFY(badge->isVisible());
        first->forceActiveFocus();
        // An 8-bit alpha cannot hold 0.05 exactly, since 13 / 255 is about 0.051. The tolerance of
        // 0.005 allows for that and still separates 0.05 from 0.10.
        QVERIFY(qAbs(background().alphaF() - 0.05) < 0.005);
        first->setProperty("selected", true);
        QVERIFY(qAbs(background().alphaF() - 0.10) < 0.005); // selected and focused looks selected
        // With focus gone the tile is still selected, so its alpha must not drop.
        h.item("second")->forceActiveFocus();
        QVERIFY(qAbs(background().alphaF() - 0.10) < 0.005);
        first->setProperty("selected", false);
        // Neither selected nor focused, the tile draws no background at all.
        QCOMPARE(background().alpha(), 0);
        first->setProperty("large", false);
        QVERIFY(!badge->isVisible()); // a badge shows on large rows only
    }
    void messageDialogKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("lastRepeats");
        // The scene starts result at -2, which is no button's index, so -2 means the dialog has
        // not finished. 0 is "Cancel" and 1 is "I Understand".
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("passed");
        const QString none;
        // No arrow is pressed first, so a result of 1 shows that the highlight starts on the last
        // button.
        QTest::newRow("Return chooses the highlighted button") << QList<int>{Qt::Key_Return} << false << 1 << none;
        QTest::newRow("Select too") << QList<int>{Qt::Key_Select} << false << 1 << none;
        QTest::newRow("keypad Enter too") << QList<int>{Qt::Key_Enter} << false << 1 << none;
        QTest::newRow("Left moves to the first") << QList<int>{Qt::Key_Left, Qt::Key_Select} << false << 0 << none;
        QTest::newRow("Right stops at the last") << QList<int>{Qt::Key_Right, Qt::Key_Return} << false << 1 << none;
        // A Return still held down from whatever opened the dialog must not answer it, so the
        // repeat goes to the catcher and result stays -2.
        QTest::newRow("a held Return's repeat is passed on")
            << QList<int>{Qt::Key_Return} << true << -2 << QStringLiteral("%1 ").arg(int(Qt::Key_Return));
        QTest::newRow("other keys are passed on")
            << QList<int>{Qt::Key_A} << false << -2 << QStringLiteral("%1 ").arg(int(Qt::Key_A));
    }
    void messageDialogKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, lastRepeats);
        QmlHarness h;
        QVERIFY(h.load(kMessage));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const int key = keys.at(i);
            // Only the last key can be a repeat. Keys before it are fresh presses that set up the
            // highlight.
            h.press(key, lastRepeats && i == keys.size() - 1,
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        // QTEST compares with the named column of the current row, so these two columns need no
        // QFETCH.
        QTEST(h.root()->property("result").toInt(), "result");
        QTEST(h.root()->property("passed").toString(), "passed");
    }

    void layoutFollowsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tv");
        QTest::newRow("phone") << 600 << false;
        // The limit lies between 800 and 801: a window must be wider than 800 to count as TV.
        QTest::newRow("800 is still the phone") << 800 << false;
        QTest::newRow("801 is the TV") << 801 << true;
        QTest::newRow("TV") << 1280 << true;
    }
    void layoutFollowsTheWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, tv);
        QmlHarness h;
        QVERIFY(h.load(kLayout, QSize(width, 700)));
        QCOMPARE(h.root()->property("tv").toBool(), tv);
        // The panel is 300 wide in each row, so judging by its own width would give the phone
        // layout in a TV window.
        QCOMPARE(h.item("panel")->property("tv").toBool(), tv);
        // Crosses the limit in the opposite direction, to 640 or 1280, so the property must change
        // while the scene is running.
        h.view()->resize(tv ? 640 : 1280, 700);
        // The new size may arrive only with later events, so the change is polled. The panel is
        // then read directly, as it follows the same window.
        QTRY_COMPARE(h.root()->property("tv").toBool(), !tv);
        QCOMPARE(h.item("panel")->property("tv").toBool(), !tv);
    }

    // Made but not yet shown, an item goes by its own width.
    void layoutOutsideAWindowFollowsTheItem()
    {
        // Used here only for its engine. It is declared before the item, so the item is destroyed
        // first, while the engine still exists.
        QmlHarness h;
        QQmlComponent component(h.view()->engine());
        component.setData(
            "import QtQuick\nimport Quendal\nItem { width: 1000; readonly property bool tv: TvLayout.active }",
            QUrl(QStringLiteral("qrc:/test/Unshown.qml")));
        // Created without a parent, the item belongs to no window, and the unique_ptr is what
        // frees it.
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QVERIFY(item->property("tv").toBool());
        item->setProperty("width", 500);
        // 500 is below the limit where 1000 was above it. The value is read with no wait, so the
        // layout must follow the item's width at once.
        QVERIFY(!item->property("tv").toBool());
    }
};

// These scenes need a GUI application, which this macro sets up. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTvWidgets)
#include "tst_tv_widgets.moc"
