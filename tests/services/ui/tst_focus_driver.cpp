// The D-pad on the big screen: focus placed and moved, presses, back and home on the top screen.
#include "focus_test_screen.h"
#include "services/ui/focus_driver.h"

#include <QtTest>

// Each test starts with a scene and a driver of its own, while the QML test screen is written once
// for the whole run. Presses are read back from counters the QML items keep, and what the driver
// reports is collected as lines.
class TestFocusDriver : public QObject {
    Q_OBJECT

    std::unique_ptr<UiScene> scene;
    FocusTestScreen testScreen;
    std::unique_ptr<FocusDriver> driver;
    QStringList logged;

    QString focusedName() { return FocusTestScreen::focusedName(*scene); }
    QQuickItem* pushScreen() { return testScreen.push(*scene); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(testScreen.write()); }
    void init()
    {
        // The list belongs to the test object and outlives the scene, so lines of the previous
        // test would otherwise be counted in this one.
        logged.clear();
        scene = std::make_unique<UiScene>();
        scene->window()->requestActivate();
        driver = std::make_unique<FocusDriver>(&scene->navigator(), [this](const QString& line) { logged << line; });
    }
    void cleanup()
    {
        // The driver was given a pointer to the scene's navigator, so it has to go first.
        driver.reset();
        scene.reset();
    }

    void firstMoveOnlyPlacesTheFocus()
    {
        pushScreen();
        // With nothing focused yet, Right lands on tile0 and not on tile1; the same key pressed
        // again then moves on.
        driver->move(FocusNavigator::Right);
        QTRY_COMPARE(focusedName(), QStringLiteral("tile0"));
        driver->move(FocusNavigator::Right);
        QCOMPARE(focusedName(), QStringLiteral("tile1"));
        driver->move(FocusNavigator::Down);
        QCOMPARE(focusedName(), QStringLiteral("plain"));
    }

    void okWithNothingFocusedPressesTheFirst()
    {
        QQuickItem* screen = pushScreen();
        QVERIFY(screen);
        // One press both places the focus and taps the element, so a viewer need not press OK
        // twice.
        driver->activate();
        QTRY_COMPARE(screen->property("taps0").toInt(), 1);
        QCOMPARE(focusedName(), QStringLiteral("tile0"));
        driver->move(FocusNavigator::Right);
        driver->activate();
        QTRY_COMPARE(screen->property("taps1").toInt(), 1);
    }

    void okOnAPlainElementLogsOnce()
    {
        QQuickItem* screen = pushScreen();
        // The focus is placed by hand on an element that handles no press. The driver must say so
        // in a single line and must not fall back to tapping the first tile.
        scene->find(QStringLiteral("plain"))->forceActiveFocus();
        driver->activate();
        const QStringList lines = logged.filter(QStringLiteral("ignored both the activate action"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(screen->property("taps0").toInt(), 0);
    }

    void okClicksAQuickControlsButton()
    {
        pushScreen();
        QQuickItem* button = scene->find(QStringLiteral("button"));
        QVERIFY(button);
        button->forceActiveFocus();
        driver->activate();
        QCOMPARE(button->property("clicks").toInt(), 1);
        QVERIFY(!button->property("pressed").toBool()); // released, not left held down
        // The second press has to count as well, which needs the first one to have been completed.
        driver->activate();
        QCOMPARE(button->property("clicks").toInt(), 2);
        QVERIFY(logged.filter(QStringLiteral("ignored both")).isEmpty());
    }

    void backAndHome()
    {
        driver->back();
        QVERIFY(logged.contains(QStringLiteral("back at root — nothing to pop")));
        pushScreen();
        pushScreen();
        pushScreen();
        // The depth counts pushed screens, not the content at the root: three pushes give 3, back
        // takes one off, and home goes down to 0.
        QCOMPARE(scene->navigator().depth(), 3);
        driver->back();
        QTRY_COMPARE(scene->navigator().depth(), 2);
        driver->home();
        QTRY_COMPARE(scene->navigator().depth(), 0);
    }
};

QTEST_MAIN(TestFocusDriver)
#include "tst_focus_driver.moc"
