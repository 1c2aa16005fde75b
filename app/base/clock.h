// The one source of time: now, sleeps and timers, which tests can freeze, move or speed up.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <functional>

class Clock {
public:
    using Ms = std::chrono::milliseconds;

    static qint64 nowMs(); // milliseconds since the epoch
    static QDateTime now(); // local time

    // Runs fn once after `delay` unless `context` is gone by then; answers an id for cancel().
    static quint64 callAfter(Ms delay, QObject* context, std::function<void()> fn);
    static void cancel(quint64 id);

    // co_await Clock::sleep(30s): a wait that tests can run instantly.
    struct SleepAwaiter {
        Ms delay;
        bool await_ready() const noexcept { return delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    static SleepAwaiter sleep(Ms delay) { return SleepAwaiter{delay}; }

    // Test controls. Manual mode freezes time at `start`; waits and timers fire only as advance()
    // moves time past their deadlines. Scale divides every real delay (scale 1000: 30 s in 30 ms)
    // and makes now() run that much faster, so waits and clock readings agree.
    static void setManual(QDateTime start);
    static void advance(Ms by);
    static void setScale(double scale);
    static void reset();
    static bool isManual();
};

// A repeating or single-shot timer that follows Clock.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr) : QObject(parent) {}
    ~ClockTimer() override { stop(); }

    void setInterval(Clock::Ms interval) { interval_ = interval; }
    Clock::Ms interval() const { return interval_; }
    void setSingleShot(bool single) { singleShot_ = single; }
    void start();
    void start(Clock::Ms interval)
    {
        interval_ = interval;
        start();
    }
    void stop();
    bool isActive() const { return pending_ != 0; }

Q_SIGNALS:
    void timeout();

private:
    Clock::Ms interval_{0};
    bool singleShot_ = false;
    quint64 pending_ = 0;
};
