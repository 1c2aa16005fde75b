/*
 * Checks the memory pressure monitor against two small text files that the test rewrites, with a
 * manual clock in place of real waiting. A test writes a reading, moves the clock by five seconds
 * so that it is polled, and counts the reports. The monitor's state is static and outlives a test,
 * so each test that starts it also stops it and clears its sources.
 */
#include "base/clock.h"
#include "platform/memory_pressure.h"
#include "test_home.h"

#include <QFile>
#include <QtTest>

namespace {

// Each call replaces the whole reading. A failed QVERIFY returns from this helper only, and the
// calling test goes on.
void write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray psi(double avg10)
{
    return "some avg10=" + QByteArray::number(avg10, 'f', 2) +
           " avg60=1.00 avg300=0.50 total=12345\n"
           "full avg10=0.00 avg60=0.00 avg300=0.00 total=100\n";
}

QByteArray events(int high, int oom)
{
    // Just high and oom vary: events(3, 2) parses to 3 + 2 = 5.
    return "low 0\nhigh " + QByteArray::number(high) + "\nmax 0\noom " + QByteArray::number(oom) + "\noom_kill 0\n";
}

} // namespace

class TestMemoryPressure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsing()
    {
        QCOMPARE(MemoryPressure::parseSomeAvg10(psi(12.5)), 12.5);
        // A text without a "some" line gives no figure, which is not the same as 0.
        QCOMPARE(MemoryPressure::parseSomeAvg10("full avg10=3.00\n"), std::nullopt);
        QCOMPARE(MemoryPressure::parseEventCount(events(3, 2)), 5);
        QCOMPARE(MemoryPressure::parseEventCount(""), 0);
    }

    // Polled on the clock: one report per rise of the stall figure, one per growth of a counter.
    void reportsRisesOnce()
    {
        TestHome home;
        Clock::setManual(QDateTime::currentDateTime());
        const QString pressure = home.file(QStringLiteral("pressure")),
                      eventsFile = home.file(QStringLiteral("events"));
        write(pressure, psi(0.5));
        write(eventsFile, events(0, 0));
        MemoryPressure::setSources(pressure, eventsFile);
        int reports = 0;
        MemoryPressure::start([&] { ++reports; });
        QCOMPARE(reports, 0);

        write(pressure, psi(25));
        Clock::advance(std::chrono::seconds(5));
        QCOMPARE(reports, 1);
        Clock::advance(std::chrono::seconds(5)); // still high: not again
        QCOMPARE(reports, 1);
        write(pressure, psi(7)); // not low enough to re-arm
        Clock::advance(std::chrono::seconds(5));
        write(pressure, psi(30));
        Clock::advance(std::chrono::seconds(5));
        QCOMPARE(reports, 1);
        // The low reading needs a poll of its own: without the advance before the next write, the
        // 1 would never be seen.
        write(pressure, psi(1));
        Clock::advance(std::chrono::seconds(5));
        write(pressure, psi(30));
        Clock::advance(std::chrono::seconds(5));
        QCOMPARE(reports, 2);

        // The pressure file still says 30, so this report comes from the counter's growth from 0
        // to 1.
        write(eventsFile, events(1, 0));
        Clock::advance(std::chrono::seconds(5));
        QCOMPARE(reports, 3);
        Clock::advance(std::chrono::seconds(5));
        QCOMPARE(reports, 3);

        MemoryPressure::stop();
        write(eventsFile, events(9, 9));
        Clock::advance(std::chrono::seconds(5));
        QCOMPARE(reports, 3);
        MemoryPressure::setSources({}, {});
    }

    void missingSourcesAreQuiet()
    {
        MemoryPressure::setSources(QStringLiteral("/nonexistent/pressure"), QStringLiteral("/nonexistent/events"));
        int reports = 0;
        MemoryPressure::start([&] { ++reports; });
        MemoryPressure::poll();
        QCOMPARE(reports, 0);
        MemoryPressure::stop();
        MemoryPressure::setSources({}, {});
    }
};

QTEST_GUILESS_MAIN(TestMemoryPressure)
#include "tst_memory_pressure.moc"
