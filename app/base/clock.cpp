#include "clock.h"

#include <QTimer>

#include <cmath>
#include <limits>
#include <map>

namespace {

struct Pending {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> fn;
    qint64 deadline = 0; // in Clock time, both modes
    QTimer* timer = nullptr; // real mode
};

struct ClockState {
    bool manual = false;
    qint64 manualNow = 0;
    double scale = 1.0;
    // Under a scale, Clock time runs `scale` times faster than real time from this anchor, so a
    // sleep of 30 s and the time that Clock::now() shows afterwards agree.
    qint64 anchorReal = 0;
    qint64 anchorClock = 0;
    quint64 nextId = 1;
    std::map<quint64, Pending> pending;
};

ClockState& state()
{
    static auto* s = new ClockState; // never destroyed: no static destructors at exit
    return *s;
}

void arm(quint64 id);

void fire(quint64 id)
{
    auto& s = state();
    auto it = s.pending.find(id);
    if (it == s.pending.end())
        return;
    Pending p = std::move(it->second);
    s.pending.erase(it);
    if (p.timer)
        p.timer->deleteLater();
    if (p.hasContext && !p.context)
        return;
    p.fn();
}

} // namespace

namespace {

qint64 realNow() { return QDateTime::currentMSecsSinceEpoch(); }

// (Re)starts the real timer of an entry for what is left until its deadline. Long waits are
// covered in steps, since a QTimer holds at most about 24 days.
void arm(quint64 id)
{
    auto& s = state();
    auto it = s.pending.find(id);
    if (it == s.pending.end() || !it->second.timer)
        return;
    const qint64 left = it->second.deadline - Clock::nowMs();
    const double real = std::ceil(double(std::max<qint64>(0, left)) / s.scale);
    it->second.timer->start(int(std::min(real, double(std::numeric_limits<int>::max()))));
}

void onTimer(quint64 id)
{
    auto& s = state();
    auto it = s.pending.find(id);
    if (it == s.pending.end())
        return;
    if (Clock::nowMs() < it->second.deadline)
        arm(id);
    else
        fire(id);
}

} // namespace

qint64 Clock::nowMs()
{
    auto& s = state();
    if (s.manual)
        return s.manualNow;
    if (s.scale == 1.0)
        return realNow();
    return s.anchorClock + qint64(double(realNow() - s.anchorReal) * s.scale);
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
    p.deadline = nowMs() + std::max<qint64>(0, delay.count());
    if (s.manual) {
        s.pending.emplace(id, std::move(p));
        return id;
    }
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [id] { onTimer(id); });
    p.timer = timer;
    s.pending.emplace(id, std::move(p));
    arm(id);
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
    // Waits already running on real timers now wait for advance() like the rest.
    for (auto& [id, p] : s.pending) {
        if (p.timer) {
            p.timer->deleteLater();
            p.timer = nullptr;
        }
    }
}

void Clock::advance(Ms by)
{
    auto& s = state();
    if (!s.manual)
        setManual(now());
    const qint64 target = s.manualNow + by.count();
    // Fire due entries in deadline order, letting each see its own deadline as "now"; entries
    // added while firing are honoured when they fall inside the same advance.
    for (;;) {
        quint64 dueId = 0;
        qint64 dueAt = 0;
        for (const auto& [id, p] : s.pending) {
            if (!p.timer && p.deadline <= target && (dueId == 0 || p.deadline < dueAt)) {
                dueId = id;
                dueAt = p.deadline;
            }
        }
        if (dueId == 0)
            break;
        s.manualNow = std::max(s.manualNow, dueAt);
        fire(dueId);
    }
    s.manualNow = target;
}

void Clock::setScale(double scale)
{
    auto& s = state();
    const qint64 now = nowMs();
    s.anchorReal = realNow();
    s.anchorClock = now;
    s.scale = scale > 0 ? scale : 1.0;
    for (auto& [id, p] : s.pending) // waits already running follow the new pace
        if (p.timer)
            arm(id);
}

void Clock::reset()
{
    auto& s = state();
    s.manual = false;
    s.scale = 1.0;
    s.anchorReal = s.anchorClock = 0;
    for (auto& [id, p] : s.pending)
        if (p.timer)
            p.timer->deleteLater();
    s.pending.clear();
}

bool Clock::isManual() { return state().manual; }

void ClockTimer::start()
{
    stop();
    // A repeating timer of 0 ms would keep a manual advance() busy forever.
    const Clock::Ms step = singleShot_ ? interval_ : std::max(interval_, Clock::Ms(1));
    pending_ = Clock::callAfter(step, this, [this] {
        pending_ = 0;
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
