// Runs a database call to its end inside a test: its value, or the exception it ended with.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>

#include <exception>
#include <optional>

namespace db_wait {

// Once a call has ended, exactly one of the two is set.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
struct Done {};

// Lets no exception from the task out but stores it. out and done are references, so both must
// outlive the coroutine.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>& out, bool& done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out.value = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    done = true;
}

// std::optional<void> is not allowed, so a void result is carried as Done.
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Done, T>;

template <class T>
QCoro::Task<Stored<T>> lift(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        co_return Done{};
    } else {
        co_return co_await std::move(task);
    }
}

template <class T>
Outcome<Stored<T>> run(QCoro::Task<T> task, int timeoutMs = 30000)
{
    Outcome<Stored<T>> out;
    bool done = false;
    // The task starts at once and runs to its first suspension; the loop below delivers the events
    // that resume it.
    capture(lift(std::move(task)), out, done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Aborts instead of returning, because the suspended coroutine still refers to out and done on
    // this stack.
    if (!done)
        qFatal("database call did not finish");
    return out;
}

// The value of a call that must succeed.
template <class T>
Stored<T> get(QCoro::Task<T> task)
{
    auto out = run(std::move(task));
    if (out.error)
        std::rethrow_exception(out.error);
    return std::move(*out.value);
}

// f is taken by value so that the coroutine keeps its own copy while suspended.
template <class T>
QCoro::Task<T> fromFuture(QFuture<T> f)
{
    co_return co_await f;
}
inline QCoro::Task<> fromFuture(QFuture<void> f) { co_await f; }

} // namespace db_wait
