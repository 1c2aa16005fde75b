/*
 * Drives Clock and ClockTimer through manual time, real time and scaled time. With setManual() the
 * time moves only through advance(), which runs the callbacks, sleeps and timers that fall due on
 * the way. Tests record what fired and at which clock time, so order and moment are checked
 * together. The mode belongs to the whole process, so cleanup() puts it back after each test.
 */
#include "base/clock.h"

#include <QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// In UTC, so no change to or from summer time can shift the sums.
const QDateTime kStart(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

qint64 sinceStart() { return Clock::nowMs() - kStart.toMSecsSinceEpoch(); }

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Clock::reset(); }

    void manualTimeStandsStill()
    {
        Clock::setManual(kStart);
        // Real time passes here, and the manual clock must not follow it.
        QTest::qWait(20);
        QCOMPARE(Clock::now(), kStart);
        Clock::advance(90min);
        QCOMPARE(Clock::now(), kStart.addSecs(90 * 60));
    }

    void advanceFiresInDeadlineOrder()
    {
        Clock::setManual(kStart);
        QStringList fired;
        // The time is read when the callback runs. "a@100" within an advance to 250 thus shows
        // that the clock stands at each deadline while its callback runs, not already at the end.
        auto note = [&](const char* name) {
            return [&fired, name] { fired << QStringLiteral("%1@%2").arg(name).arg(sinceStart()); };
        };
        Clock::callAfter(300ms, nullptr, note("c"));
        Clock::callAfter(100ms, nullptr, note("a"));
        Clock::callAfter(200ms, nullptr, note("b"));
        Clock::callAfter(100ms, nullptr, note("a2")); // same deadline: in the order given
        Clock::callAfter(500ms, nullptr, note("late"));
        Clock::advance(250ms);
        QCOMPARE(fired, (QStringList{"a@100", "a2@100", "b@200"}));
        // The clock goes on to the end of the advance, past the last callback at 200.
        QCOMPARE(sinceStart(), 250);
        // From 250 to 550, which takes in the deadlines at 300 and 500.
        Clock::advance(300ms);
        QCOMPARE(fired, (QStringList{"a@100", "a2@100", "b@200", "c@300", "late@500"}));
    }

    void callAfterInsideAnAdvance()
    {
        Clock::setManual(kStart);
        QStringList fired;
        // Delays set inside a callback count from the time it runs, 100 here: 0 ms is due at 100,
        // 50 ms at 150, behind the other one at 120, and 500 ms at 600.
        Clock::callAfter(100ms, nullptr, [&] {
            fired << QStringLiteral("outer@%1").arg(sinceStart());
            Clock::callAfter(0ms, nullptr, [&] { fired << QStringLiteral("now@%1").arg(sinceStart()); });
            Clock::callAfter(50ms, nullptr, [&] { fired << QStringLiteral("inner@%1").arg(sinceStart()); });
            Clock::callAfter(500ms, nullptr, [&] { fired << QStringLiteral("later@%1").arg(sinceStart()); });
        });
        Clock::callAfter(120ms, nullptr, [&] { fired << QStringLiteral("other@%1").arg(sinceStart()); });
        Clock::advance(200ms);
        QCOMPARE(fired, (QStringList{"outer@100", "now@100", "other@120", "inner@150"}));
        // Ends at exactly 600, and a deadline equal to the end still fires.
        Clock::advance(400ms);
        QCOMPARE(fired.last(), QStringLiteral("later@600"));
    }

    void cancelAndDeadContexts()
    {
        Clock::setManual(kStart);
        QStringList fired;
        const quint64 dropped = Clock::callAfter(100ms, nullptr, [&] { fired << "dropped"; });
        // Cancelled by the callback at 200, so advance() must not hold on to a list of due
        // callbacks made at its start.
        const quint64 victim = Clock::callAfter(300ms, nullptr, [&] { fired << "victim"; });
        Clock::callAfter(200ms, nullptr, [&] {
            fired << "canceller";
            Clock::cancel(victim); // due within the same advance
        });
        auto* context = new QObject;
        Clock::callAfter(150ms, context, [&] { fired << "context"; });
        // A callback whose context object is gone by its deadline is dropped.
        delete context;
        Clock::cancel(dropped);
        Clock::cancel(dropped); // twice, and an unknown id: harmless
        Clock::cancel(987654);
        Clock::advance(1s);
        QCOMPARE(fired, QStringList{"canceller"});
    }

    void sleepWaitsForAdvance()
    {
        Clock::setManual(kStart);
        QStringList steps;
        // Named, so its captures outlive the suspended coroutine.
        auto body = [&]() -> QCoro::Task<> {
            steps << "before";
            co_await Clock::sleep(0ms); // no wait at all
            steps << "zero";
            co_await Clock::sleep(30s);
            steps << QStringLiteral("woke@%1").arg(sinceStart());
        };
        auto task = body();
        // The coroutine has run up to the 30 s sleep inside the call to body(). Sleeping 0 ms did
        // not suspend it.
        QCOMPARE(steps, (QStringList{"before", "zero"}));
        // One second short of the deadline, so nothing may move yet.
        Clock::advance(29s);
        QCOMPARE(steps.size(), 2);
        Clock::advance(1s);
        QCOMPARE(steps.last(), QStringLiteral("woke@30000"));
        QVERIFY(task.isReady());
    }

    void clockTimerUnderManualTime()
    {
        Clock::setManual(kStart);
        ClockTimer repeating;
        QList<qint64> ticks;
        connect(&repeating, &ClockTimer::timeout, this, [&] { ticks << sinceStart(); });
        repeating.start(1s);
        QVERIFY(repeating.isActive());
        Clock::advance(3500ms);
        // Ticks fall at 1000, 2000 and 3000. The next would be at 4000, beyond the 3500 reached,
        // and stop() then takes it away.
        QCOMPARE(ticks, (QList<qint64>{1000, 2000, 3000}));
        repeating.stop();
        QVERIFY(!repeating.isActive());
        Clock::advance(5s);
        QCOMPARE(ticks.size(), 3);

        ClockTimer single;
        single.setSingleShot(true);
        int singles = 0;
        connect(&single, &ClockTimer::timeout, this, [&] { ++singles; });
        single.start(2s);
        Clock::advance(10s);
        QCOMPARE(singles, 1);
        QVERIFY(!single.isActive());

        int orphan = 0;
        {
            // Destroyed while still running, so its pending tick at one second must go with it.
            ClockTimer gone;
            connect(&gone, &ClockTimer::timeout, this, [&] { ++orphan; });
            gone.start(1s);
        }
        Clock::advance(5s);
        QCOMPARE(orphan, 0);
    }

    void zeroIntervalTimerDoesNotStallAnAdvance()
    {
        Clock::setManual(kStart);
        ClockTimer busy;
        int ticks = 0;
        connect(&busy, &ClockTimer::timeout, this, [&] { ++ticks; });
        busy.start(0ms);
        Clock::advance(5ms);
        // A timer with no interval ticks once for each millisecond of the advance. If it were due
        // again at the same moment, the advance would never reach its end.
        QCOMPARE(ticks, 5);
    }

    void waitsStartedBeforeManualModeFollowIt()
    {
        bool fired = false;
        // Begun in real time, an hour ahead. After the switch to manual time it is still pending
        // at 59 minutes and fires by 61.
        Clock::callAfter(1h, nullptr, [&] { fired = true; });
        Clock::setManual(QDateTime::currentDateTime());
        Clock::advance(59min);
        QVERIFY(!fired);
        Clock::advance(2min);
        QVERIFY(fired);
    }

    void realTimeCallAfter()
    {
        bool fired = false;
        Clock::callAfter(30ms, nullptr, [&] { fired = true; });
        // callAfter() only schedules; the callback needs the event loop that QTRY_VERIFY runs.
        QVERIFY(!fired);
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
    }

    void scaleSpeedsUpWaitsAndNow()
    {
        // A thousand clock seconds to one real second, so the 30 s sleep takes about 30 ms.
        Clock::setScale(1000);
        const qint64 clockBefore = Clock::nowMs();
        QElapsedTimer real;
        real.start();
        QCoro::waitFor([]() -> QCoro::Task<> { co_await Clock::sleep(30s); }());
        QVERIFY(Clock::nowMs() - clockBefore >= 30000); // the clock agrees that 30 s went by
        // A wide bound for a slow machine, yet well below the 30 s an unscaled sleep would take.
        QVERIFY(real.elapsed() < 10000);

        ClockTimer timer;
        int ticks = 0;
        connect(&timer, &ClockTimer::timeout, this, [&] { ++ticks; });
        timer.start(10s); // 10 ms of real time each
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
