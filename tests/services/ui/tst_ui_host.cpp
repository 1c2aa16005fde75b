/*
 * Checks the two things UiHost hands to the interface: snack bars, shown one after another for
 * their own time, and dialogs, whose opener waits as a coroutine for an answer. No QML is loaded;
 * the tests play the interface themselves, reading the id from the dialogOpened signal and passing
 * it back through finishDialog() or dismissDialog(). Snack bars run on the manual clock, while a
 * finished dialog resumes its opener through the real event loop.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "services/ui/ui_host.h"
#include "test_home.h"
#include "wait_task.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

class TestUiHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setManual(QDateTime::currentDateTime()); }
    void cleanup()
    {
        // The host is one instance shared by all tests, so queued snack bars and open dialogs must
        // not reach the next one.
        UiHost::resetForTests();
        Clock::reset();
    }

    void snackBarsQueueAndExpire()
    {
        QSignalSpy changed(UiHost::instance(), &UiHost::snackChanged);
        UiHost::showSnackBar(QStringLiteral("Playlist added from your phone"), 4s);
        UiHost::showSnackBar(QStringLiteral("second"), 2s);
        auto* host = UiHost::instance();
        QVERIFY(host->snackVisible());
        QCOMPARE(host->snackText(), QStringLiteral("Playlist added from your phone"));

        // One millisecond before the 4 s are over the first text has to stand; the next
        // millisecond swaps it.
        Clock::advance(3999ms);
        QCOMPARE(host->snackText(), QStringLiteral("Playlist added from your phone"));
        Clock::advance(1ms);
        QCOMPARE(host->snackText(), QStringLiteral("second")); // the next one starts its own 2 s
        Clock::advance(1999ms);
        QVERIFY(host->snackVisible());
        Clock::advance(1ms);
        QVERIFY(!host->snackVisible());
        QCOMPARE(host->snackText(), QString());
        // One signal each for the first text, the change to the second and the hiding. Adding
        // "second" to the queue changed nothing visible and sent none.
        QCOMPARE(changed.count(), 3);

        // A snack bar after the queue ran dry shows at once.
        host->snack(QStringLiteral("again"), 500);
        QCOMPARE(host->snackText(), QStringLiteral("again"));
        Clock::advance(500ms);
        QVERIFY(!host->snackVisible());
    }

    void dialogCompletesOnceWhenCompletionsRace_data()
    {
        QTest::addColumn<bool>("buttonFirst");
        QTest::newRow("button, then back") << true;
        QTest::newRow("back, then button") << false;
    }
    void dialogCompletesOnceWhenCompletionsRace()
    {
        QFETCH(bool, buttonFirst);
        auto* host = UiHost::instance();
        QSignalSpy opened(host, &UiHost::dialogOpened);
        QSignalSpy closed(host, &UiHost::dialogClosed);
        // The task runs up to its wait within this call, so the signal is already there without
        // the event loop. The URL is only passed along and names no real file.
        auto result = startTask(UiHost::showDialog(QUrl(QStringLiteral("qrc:/x.qml")), {}, false));
        QCOMPARE(opened.count(), 1);
        // The signal carries the id, the URL, the properties and the flag given as the last
        // argument of showDialog(), in that order.
        const int id = opened.first().at(0).toInt();
        QCOMPARE(opened.first().at(3).toBool(), false);
        QCOMPARE(UiHost::openDialogs(), QList<int>{id});

        // Both fire in the same turn of the event loop; the first one is the answer.
        if (buttonFirst) {
            // The return value tells a caller whether its completion counted: true for the first,
            // false once the dialog is answered.
            QVERIFY(host->finishDialog(id, 7));
            QVERIFY(!host->dismissDialog(id));
        } else {
            QVERIFY(host->dismissDialog(id));
            QVERIFY(!host->finishDialog(id, 7));
        }
        QVERIFY(!result->done); // the opener resumes from the event loop, not inside the handler
        QTRY_VERIFY(result->done);
        // A dismissal gives an invalid QVariant, which an opener can tell from any button's value.
        QCOMPARE(result->get(), buttonFirst ? QVariant(7) : QVariant());
        QCOMPARE(closed.count(), 1);
        QVERIFY(UiHost::openDialogs().isEmpty());
    }

    void askGivesTheButtonIndex_data()
    {
        QTest::addColumn<QVariant>("finish");
        QTest::addColumn<int>("expected");
        QTest::newRow("second button") << QVariant(1) << 1;
        QTest::newRow("dismissed") << QVariant() << -1;
        // Two buttons have the indices 0 and 1, so 2 is out of range and counts as no answer.
        QTest::newRow("no such button") << QVariant(2) << -1;
        QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << -1;
    }
    void askGivesTheButtonIndex()
    {
        QFETCH(QVariant, finish);
        QFETCH(int, expected);
        QSignalSpy opened(UiHost::instance(), &UiHost::dialogOpened);
        auto result = startTask(UiHost::ask(QStringLiteral("Local Recording"), QStringLiteral("text"),
                                            {QStringLiteral("Cancel"), QStringLiteral("I Understand")}));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(1).toUrl(), QUrl(QStringLiteral("qrc:/Quendal/widgets/MessageDialog.qml")));
        const auto props = opened.first().at(2).toMap();
        QCOMPARE(props.value(QStringLiteral("title")).toString(), QStringLiteral("Local Recording"));
        QCOMPARE(props.value(QStringLiteral("buttons")).toStringList().size(), 2);
        // The "dismissed" row passes an invalid QVariant, the same value a real dismissal gives
        // the opener.
        UiHost::instance()->finishDialog(opened.first().at(0).toInt(), finish);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->get(), expected);
    }

    void pushWithoutNavigatorAnswersAtOnce()
    {
        TestHome home;
        auto result = startTask(UiHost::push(QUrl(QStringLiteral("qrc:/Quendal/screens/login/LoginScreen.qml"))));
        // Checked without running the event loop: with no navigator to show the screen, a push
        // that waited would never come back.
        QVERIFY(result->done);
        QVERIFY(!result->get().isValid());
        QVERIFY(!UiHost::pop());
    }
};

QTEST_GUILESS_MAIN(TestUiHost)
#include "tst_ui_host.moc"
