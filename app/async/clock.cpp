/*
 * Serves the current time and delayed callbacks from one process-wide state with two modes. In
 * real mode a callback waits on its own QTimer; in manual mode it holds only a deadline, and
 * advance() decides when it runs. Both paths end in fire(), which takes the entry out of the
 * pending map before calling it. Sleeps and ClockTimer are built on callAfter().
 */
#include "clock.h"

#include <QTimer>

#include <map>

namespace {

struct Pending {
    QPointer<QObject> context;
    // A QPointer is null both for no context and for a destroyed one; this flag tells them apart,
    // so only the latter drops the call.
    bool hasContext = false;
    std::function<void()> fn;
    qint64 deadline = 0; // manual mode
    QTimer* timer = nullptr; // real mode
};

struct ClockState {
    bool manual = false;
    qint64 manualNow = 0;
    double scale = 1.0;
    // Starts at 1 because 0 means "none" in advance() and in ClockTimer.
    quint64 nextId = 1;
    std::map<quint64, Pending> pending;
};

ClockState& state()
{
    static auto* s = new ClockState; // never destroyed: no static destructors at exit
    return *s;
}

void fire(quint64 id)
{
    auto& s = state();
    auto it = s.pending.find(id);
    if (it == s.pending.end())
        return;
    // Taken out before the call, since fn may add or cancel entries and so change the map.
    Pending p = std::move(it->second);
    s.pending.erase(it);
    // This can run inside the timer's own timeout signal, so deletion has to wait for the event
    // loop.
    if (p.timer)
        p.timer->deleteLater();
    if (p.hasContext && !p.context)
        return;
    p.fn();
}

} // namespace

qint64 Clock::nowMs()
{
    auto& s = state();
    return s.manual ? s.manualNow : QDateTime::currentMSecsSinceEpoch();
}

QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

quint64 Clock::callAfter(Ms delay, QObject* context, std::function<void()> fn)
{
    auto& s = state();
    const quint64 id = s.nextId++;
    Pending p;
    p.context = context;
    p.hasContext = context != nullptr;
    p.fn = std::move(fn);
    if (s.manual) {
        p.deadline = s.manualNow + std::max<qint64>(0, delay.count());
        s.pending.emplace(id, std::move(p));
        return id;
    }
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // At scale 1000 a delay of 30000 ms becomes a 30 ms timer.
    const auto scaled = qint64(double(std::max<qint64>(0, delay.count())) / s.scale);
    QObject::connect(timer, &QTimer::timeout, timer, [id] { fire(id); });
    p.timer = timer;
    s.pending.emplace(id, std::move(p));
    timer->start(int(std::min<qint64>(scaled, std::numeric_limits<int>::max())));
    return id;
}

void Clock::cancel(quint64 id)
{
    auto& s = state();
    auto it = s.pending.find(id);
    if (it == s.pending.end())
        return;
    if (it->second.timer)
        it->second.timer->deleteLater();
    s.pending.erase(it);
}

void Clock::SleepAwaiter::await_suspend(std::coroutine_handle<> h)
{
    Clock::callAfter(delay, nullptr, [h] { h.resume(); });
}

void Clock::setManual(QDateTime start)
{
    auto& s = state();
    s.manual = true;
    s.manualNow = start.toMSecsSinceEpoch();
}

void Clock::advance(Ms by)
{
    auto& s = state();
    if (!s.manual) {
        s.manualNow = QDateTime::currentMSecsSinceEpoch();
        s.manual = true;
    }
    const qint64 target = s.manualNow + by.count();
    // Fire due entries in deadline order, letting each see its own deadline as "now"; entries
    // added while firing are honoured when they fall inside the same advance.
    for (;;) {
        quint64 dueId = 0;
        qint64 dueAt = 0;
        for (const auto& [id, p] : s.pending) {
            // From time 0 with entries due at 10 and 30, advance(20) runs the first at 10 and ends
            // at 20. On equal deadlines the strict < keeps the lower id, so the entry added first
            // runs first.
            if (!p.timer && p.deadline <= target && (dueId == 0 || p.deadline < dueAt)) {
                dueId = id;
                dueAt = p.deadline;
            }
        }
        if (dueId == 0)
            break;
        // Keeps time from stepping back when a deadline already lies in the past.
        s.manualNow = std::max(s.manualNow, dueAt);
        fire(dueId);
    }
    s.manualNow = target;
}

void Clock::setScale(double scale) { state().scale = scale > 0 ? scale : 1.0; }

void Clock::reset()
{
    auto& s = state();
    s.manual = false;
    s.scale = 1.0;
    for (auto& [id, p] : s.pending)
        if (p.timer)
            p.timer->deleteLater();
    s.pending.clear();
}

bool Clock::isManual() { return state().manual; }

void ClockTimer::start()
{
    stop();
    pending_ = Clock::callAfter(interval_, this, [this] {
        pending_ = 0;
        // Rearmed before the signal, so a slot that calls stop() ends the repetition.
        if (!singleShot_)
            start();
        Q_EMIT timeout();
    });
}

void ClockTimer::stop()
{
    if (pending_) {
        Clock::cancel(pending_);
        pending_ = 0;
    }
}
