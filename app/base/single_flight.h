// One run of a job that several coroutines need at once (a playlist the six sync sections all read).
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace async {

// `co_await flight.run(start)` calls start() (a callable giving a QCoro::Task<>) unless a run is
// already going; then it waits for that run and ends as it ends, its failure rethrown to every
// waiter. Waiters resume from the event loop. The object must outlive its runs.
class SingleFlight {
    struct Run {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<Run> run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
        void await_resume() const
        {
            if (run->error)
                std::rethrow_exception(run->error);
        }
    };

public:
    bool isRunning() const { return bool(current_); }

    template <class Start>
    QCoro::Task<> run(Start start)
    {
        if (auto running = current_) {
            co_await Awaiter{std::move(running)};
            co_return;
        }
        auto mine = std::make_shared<Run>();
        current_ = mine;
        try {
            co_await start();
        } catch (...) {
            mine->error = std::current_exception();
        }
        current_.reset();
        mine->done = true;
        for (auto h : std::exchange(mine->waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        if (mine->error)
            std::rethrow_exception(mine->error);
    }

private:
    std::shared_ptr<Run> current_;
};

} // namespace async
