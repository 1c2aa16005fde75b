/*
 * Checks how screens and dialogs open, close and hand their answers back to whoever opened them.
 * Opening one gives a task that stays pending until the screen or dialog goes away, whichever way
 * that happens, and it then yields the value passed on closing or an empty one. The tests start
 * such a task, close things by call, by key or behind the navigator's back, and look at the task,
 * the depth and the focus. Window, engine, navigator and root view are built anew for each test
 * and taken down in a set order.
 */
#include "base/app_log.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"
#include "test_home.h"
#include "wait_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Links in the statically built QML module; without it "import Quendal" in the snippets below
// would not resolve. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

// The root navigator and the dialog host as the app has them: a RootNavigator and a DialogHost in a
// window, with screens from a folder of the test's own.
class TestNavigator : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<Navigator> nav;
    // Owned by hand: its parent item is only a visual parent and does not delete it, so cleanup
    // has to.
    QQuickItem* stack = nullptr;

    // Valid after init has written the file into the test's home folder.
    QUrl screenUrl() const { return QUrl::fromLocalFile(home->file(QStringLiteral("Screen.qml"))); }

    QQuickItem* make(const QByteArray& qml, const QVariantMap& props = {})
    {
        QQmlComponent c(engine.get());
        // The snippet comes from memory, so this address needs no file behind it; it serves as the
        // base for relative paths and as the name in error messages.
        c.setData(qml, QUrl(QStringLiteral("qrc:/test/Root.qml")));
        // Properties are set before the object is completed, so the root view already has its
        // navigator when its own start-up code runs.
        auto* item = qobject_cast<QQuickItem*>(c.createWithInitialProperties(props));
        if (!item)
            qWarning() << c.errorString();
        item->setParentItem(window->contentItem());
        item->setSize(window->size());
        return item;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        QFile f(home->file(QStringLiteral("Screen.qml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The label becomes part of the object name, which lets a test tell two screens made from
        // the same file apart.
        f.write("import QtQuick\nItem { property string label; objectName: 'screen-' + label; focus: true }\n");
        f.close();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(800, 600);
        window->show();
        nav = std::make_unique<Navigator>();
        stack = make("import QtQuick\nimport Quendal\nRootNavigator { initialItem: Item { objectName: 'root' } }",
                     {{QStringLiteral("navigator"), QVariant::fromValue(nav.get())}});
        QVERIFY(stack);
        QVERIFY(nav->isAttached());
        // The navigator is now also the one reached without a pointer to it, which is what lets a
        // push through UiHost below land on the same stack.
        QCOMPARE(Navigator::root(), nav.get());
    }
    void cleanup()
    {
        // The dialog host keeps state beyond a single test, so it is reset first. The view goes
        // before the navigator it was given and the engine that made it, and the home folder goes
        // last because the screens were loaded from it.
        UiHost::resetForTests();
        delete stack;
        nav.reset();
        window.reset();
        engine.reset();
        home.reset();
    }

    void pushGivesWhatThePopCarries()
    {
        QCOMPARE(nav->currentScreen()->objectName(), QStringLiteral("root"));
        // The push runs up to the point where it waits for its answer, so the screen is open when
        // the call returns and the depth can be checked without waiting.
        auto a = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("a")}}));
        auto b = startTask(UiHost::push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("b")}}));
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentScreen()->objectName(), QStringLiteral("screen-b"));
        QCOMPARE(nav->currentScreen()->property("label").toString(), QStringLiteral("b"));

        QVERIFY(nav->pop(QStringLiteral("from b")));
        QTRY_VERIFY(b->done);
        // The answer belongs to the push that opened the popped screen; the one below is still
        // open and has to go on waiting.
        QVERIFY(!a->done);
        QCOMPARE(b->get(), QVariant(QStringLiteral("from b")));
        QCOMPARE(nav->currentScreen()->objectName(), QStringLiteral("screen-a"));

        QVERIFY(UiHost::instance()->closeScreen(42)); // what QML screens call
        QTRY_VERIFY(a->done);
        QCOMPARE(a->get(), QVariant(42));
        QCOMPARE(nav->depth(), 0);
        QCOMPARE(nav->currentScreen()->objectName(), QStringLiteral("root"));
        QVERIFY(!nav->pop(1)); // the root content is never popped
    }

    void screensClosedOtherwiseAnswerWithNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape key") << QStringLiteral("escape");
        QTest::newRow("pop to root") << QStringLiteral("root");
        QTest::newRow("view cleared behind the navigator") << QStringLiteral("clear");
        QTest::newRow("navigator gone") << QStringLiteral("gone");
    }
    void screensClosedOtherwiseAnswerWithNothing()
    {
        QFETCH(QString, how);
        auto a = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("a")}}));
        auto b = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("b")}}));
        // The key press needs the screen to hold the focus before it is sent. The other ways of
        // closing do not go through the keyboard and skip the wait.
        QTRY_VERIFY(nav->currentScreen()->hasActiveFocus() || how != QLatin1String("escape"));
        if (how == QLatin1String("escape")) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            QTRY_VERIFY(b->done);
            QVERIFY(!a->done);
            QCOMPARE(nav->depth(), 1);
            // Escape closed just the upper screen; this closes the other one, without a value, so
            // that the checks after the branches fit all four cases.
            nav->pop();
        } else if (how == QLatin1String("root")) {
            nav->popToRoot();
        } else if (how == QLatin1String("clear")) {
            // Empties the view directly, so the navigator is not asked and has to notice by itself
            // that its screens are gone.
            QMetaObject::invokeMethod(stack, "clear");
        } else {
            // Both pushes are still waiting here. They must be answered as the navigator goes, or
            // their callers would wait for ever.
            nav.reset();
        }
        QTRY_VERIFY(a->done && b->done);
        // An invalid QVariant means closed without an answer, which a caller can tell from a value
        // such as 0 or an empty string.
        QVERIFY(!a->get().isValid());
        QVERIFY(!b->get().isValid());
        if (nav)
            QCOMPARE(nav->depth(), 0);
    }

    void aScreenThatCannotLoadAnswersAtOnce()
    {
        // Matches any warning text, since the wording is Qt's. It also makes the test fail if no
        // warning comes at all.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        auto r = startTask(nav->push(QUrl::fromLocalFile(home->file(QStringLiteral("Missing.qml")))));
        // Checked without waiting: the failed push has to be finished by the time it returns, with
        // nothing left on the stack.
        QVERIFY(r->done);
        QVERIFY(!r->get().isValid());
        QCOMPARE(nav->depth(), 0);
        QVERIFY(AppLog::lines().last().contains(QStringLiteral("[nav] could not open")));
    }

    void dialogsAreModalAndDismissedByBack()
    {
        auto* host = make("import QtQuick\nimport Quendal\nDialogHost { }");
        auto a = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("a")}}));
        QQuickItem* screen = nav->currentScreen();
        screen->forceActiveFocus();
        QTRY_VERIFY(screen->hasActiveFocus());

        auto answer = startTask(UiHost::ask(QStringLiteral("Local Recording"), QStringLiteral("Recording saves ..."),
                                            {QStringLiteral("Cancel"), QStringLiteral("I Understand")}));
        QCOMPARE(UiHost::openDialogs().size(), 1);
        // The dialog takes the focus as it opens, which keeps keys from reaching the screen under
        // it.
        QVERIFY(!screen->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Escape); // the dialog's, not the navigator's
        QTRY_VERIFY(answer->done);
        // A dismissed question gives -1, as 0 and up are the indexes of the buttons.
        QCOMPARE(answer->get(), -1);
        QCOMPARE(nav->depth(), 1);
        QTRY_VERIFY(screen->hasActiveFocus()); // focus goes back where it was

        // Enter acts on key-down on the highlighted (last) button; a second key changes nothing.
        const auto ask = [] {
            return startTask(UiHost::ask(QString(), QStringLiteral("?"),
                                         {QStringLiteral("Cancel"), QStringLiteral("I Understand")}));
        };
        auto accepted = ask();
        // A press without its release, followed by Escape: the answer must already be settled by
        // then and stay 1, the index of the last button, and not turn into -1.
        QTest::keyPress(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(accepted->done);
        QCOMPARE(accepted->get(), 1);
        QVERIFY(UiHost::openDialogs().isEmpty());

        auto left = ask();
        // The highlight starts on the last button, index 1, so one step to the left makes Enter
        // answer 0.
        QTest::keyClick(window.get(), Qt::Key_Left);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(left->done);
        QCOMPARE(left->get(), 0);

        nav->pop();
        QTRY_VERIFY(a->done);
        delete host;
    }

    // Keys always reach the top screen: focus taken by the content under it (a home page rebuilt
    // behind the settings) or lost with a deleted item goes back to it.
    void focusStaysWithTheTopScreen_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken by the content below") << true;
        QTest::newRow("its holder deleted") << false;
    }
    void focusStaysWithTheTopScreen()
    {
        QFETCH(bool, taken);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto a = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("a")}}));
        QQuickItem* screen = nav->currentScreen();
        // The view is busy while its transition runs; the focus is disturbed after that, so that
        // the end of the transition cannot be what puts it right.
        QTRY_VERIFY(!stack->property("busy").toBool());
        // Walks up from the focused item, because the focus may rest on something inside the
        // screen and not on the screen itself.
        auto inScreen = [&] {
            for (QQuickItem* p = window->activeFocusItem(); p; p = p->parentItem())
                if (p == screen)
                    return true;
            return false;
        };
        QTRY_VERIFY(inScreen());
        // Either a child of the root content under the screen or a child of the screen itself,
        // depending on which way of losing the focus is tested.
        auto* holder = new QQuickItem(taken ? stack->findChild<QQuickItem*>(QStringLiteral("root")) : screen);
        holder->forceActiveFocus();
        // The focus is confirmed on the holder just in this case: when it is taken by the content
        // below, it may already have been handed back.
        if (!taken) {
            QCOMPARE(window->activeFocusItem(), holder);
            delete holder;
        }
        QTRY_VERIFY(inScreen());
        // Closing by key shows that keys really arrive at the screen again, beyond what the focus
        // item says.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(a->done);
        QCOMPARE(nav->depth(), 0);
    }

    // Back on a screen, the focus is on what held it when the next screen covered it, not on the
    // screen as a whole: back from the player, the arrows go on from the channel that opened it.
    void aScreenShownAgainGivesTheFocusBackToItsHolder_data()
    {
        QTest::addColumn<bool>("holderKept");
        QTest::newRow("holder still there") << true;
        QTest::newRow("holder deleted meanwhile") << false;
    }
    void aScreenShownAgainGivesTheFocusBackToItsHolder()
    {
        QFETCH(bool, holderKept);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto a = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("a")}}));
        QQuickItem* screenA = nav->currentScreen();
        QTRY_VERIFY(!stack->property("busy").toBool());
        // Stands in for an element of the screen, such as a channel tile, and belongs to the
        // screen, which deletes it if the test does not.
        auto* tile = new QQuickItem(screenA);
        tile->forceActiveFocus();
        QTRY_COMPARE(window->activeFocusItem(), tile);

        auto b = startTask(nav->push(screenUrl(), {{QStringLiteral("label"), QStringLiteral("b")}}));
        QTRY_VERIFY(nav->currentScreen() != screenA);
        QTRY_VERIFY(!stack->property("busy").toBool());
        // The tile must really have lost the focus before the return is tested; otherwise finding
        // it there afterwards would prove nothing.
        QTRY_VERIFY(window->activeFocusItem() != tile);
        // Deleted while its screen is covered, so whatever was remembered about the holder must
        // not outlive it. The focus then falls back to the screen as a whole.
        if (!holderKept)
            delete tile;
        nav->pop();
        QTRY_VERIFY(b->done);
        QTRY_VERIFY(!stack->property("busy").toBool());
        if (holderKept)
            QTRY_COMPARE(window->activeFocusItem(), tile);
        else
            QTRY_COMPARE(window->activeFocusItem(), screenA);

        QTest::keyClick(window.get(), Qt::Key_Escape); // the keys still reach the screen on top
        QTRY_VERIFY(a->done);
        QCOMPARE(nav->depth(), 0);
    }

    void aDialogThatCannotLoadIsDismissed()
    {
        auto* host = make("import QtQuick\nimport Quendal\nDialogHost { }");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        auto r = startTask(UiHost::showDialog(QUrl::fromLocalFile(home->file(QStringLiteral("Nope.qml")))));
        // Unlike a failed push, the answer here is given time to arrive. It has to be empty, and
        // no half-opened dialog may stay in the list, where it would count as open.
        QTRY_VERIFY(r->done);
        QVERIFY(!r->get().isValid());
        QVERIFY(UiHost::openDialogs().isEmpty());
        delete host;
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
