// Runs coroutine sections one at a time, in the order they asked, for read-modify-write of a store.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace async {

// `auto turn = co_await queue.turn();` waits until every earlier holder has let go; the turn ends
// when `turn` is destroyed (also by an exception). The next waiter resumes from the event loop.
class SerialQueue {
public:
    class Turn {
    public:
        explicit Turn(SerialQueue* q) : q_(q) {}
        Turn(Turn&& other) noexcept : q_(std::exchange(other.q_, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (q_)
                q_->release();
        }

    private:
        SerialQueue* q_;
    };

    struct Awaiter {
        SerialQueue* q;
        bool await_ready() noexcept
        {
            if (q->busy_)
                return false;
            q->busy_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { q->waiting_.push_back(h); }
        Turn await_resume() noexcept { return Turn(q); }
    };
    Awaiter turn() { return Awaiter{this}; }

    bool isBusy() const { return busy_; }

private:
    void release()
    {
        if (waiting_.empty()) {
            busy_ = false;
            return;
        }
        // The turn passes straight on, so nobody can slip in between.
        auto h = waiting_.front();
        waiting_.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiting_;
};

} // namespace async
