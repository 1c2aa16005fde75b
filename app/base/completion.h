// A result that arrives once, later, and that a coroutine can co_await (a screen's or dialog's answer).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace async {

// Copies share one slot. The first complete() wins; later ones change nothing and answer false,
// so a button and the back key that fire together still deliver one result. The waiter resumes
// from the event loop, never inside complete(): the caller (often a QML handler of the object the
// waiter is about to destroy) has returned by then.
template <typename T>
class Completion {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    bool complete(T value)
    {
        if (s_->value)
            return false;
        resumeLater(fill(std::move(value)));
        return true;
    }

    // For a caller that resumes the waiter itself, at a point it knows to be safe: keeps the value
    // and hands back the waiter (none when nobody waits yet, or a value came first).
    std::coroutine_handle<> fill(T value)
    {
        if (s_->value)
            return {};
        s_->value = std::move(value);
        return std::exchange(s_->waiter, {});
    }

    static void resumeLater(std::coroutine_handle<> h)
    {
        if (h)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    bool isDone() const { return s_->value.has_value(); }

    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
        T await_resume() { return *s->value; }
    };
    Awaiter operator co_await() const { return Awaiter{s_}; }

private:
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

} // namespace async
