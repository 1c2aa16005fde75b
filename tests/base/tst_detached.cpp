/*
 * Checks that async::detached() starts a task at once and logs an exception escaping it under
 * [uncaught], while a task that succeeds logs nothing.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"

#include <QCoroTask>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> failsAfterAWait(bool* started)
{
    *started = true;
    co_await Clock::sleep(10ms);
    throw std::runtime_error("disk on fire");
}

QCoro::Task<> throwsSomethingOdd()
{
    co_await Clock::sleep(5ms);
    // An int is no std::exception and has no what(), so the log can only say "unknown error".
    throw 42;
}

QCoro::Task<> finishes(bool* done)
{
    co_await Clock::sleep(5ms);
    *done = true;
}

// Wants the tag and the text in the same entry.
bool logged(const QString& text)
{
    for (const QString& line : AppLog::lines())
        if (line.contains(QLatin1String("[uncaught]")) && line.contains(text))
            return true;
    return false;
}

} // namespace

class TestDetached : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapingErrorsReachTheLog()
    {
        bool started = false;
        async::detached(failsAfterAWait(&started));
        QVERIFY(started); // runs at once, up to its first wait
        async::detached(throwsSomethingOdd());
        QTRY_VERIFY(logged(QStringLiteral("disk on fire")));
        QTRY_VERIFY(logged(QStringLiteral("unknown error")));
    }

    void aTaskThatSucceedsLogsNothing()
    {
        // The log also holds lines from the test before, so only the difference counts.
        const qsizetype before = AppLog::lines().size();
        bool done = false;
        async::detached(finishes(&done));
        QVERIFY(!done);
        QTRY_VERIFY(done);
        QCOMPARE(AppLog::lines().size(), before);
    }
};

QTEST_GUILESS_MAIN(TestDetached)
#include "tst_detached.moc"
