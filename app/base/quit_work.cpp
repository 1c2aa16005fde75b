/*
 * Wraps each tracked task in a coroutine that counts it up, awaits it and counts it down; the last
 * one to end completes everyone waiting in drained(). The shared State has no lock, so calls must
 * stay on one thread.
 */
#include "quit_work.h"

#include "completion.h"
#include "detached.h"

#include <QList>

#include <exception>
#include <utility>

namespace async::quit_work {

namespace {

struct State {
    int pending = 0;
    QList<Completion<bool>> waiters;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

QCoro::Task<void> counted(QCoro::Task<void> task)
{
    ++state().pending;
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // The list is emptied before it is walked, so a waiter added meanwhile joins a new one.
    if (--state().pending == 0)
        for (auto waiter : std::exchange(state().waiters, {}))
            waiter.complete(true);
    if (error)
        std::rethrow_exception(error); // detached() logs it
}

} // namespace

void track(QCoro::Task<void>&& task) { detached(counted(std::move(task))); }

int pending() { return state().pending; }

QCoro::Task<void> drained()
{
    if (state().pending == 0)
        co_return;
    Completion<bool> done;
    state().waiters.append(done);
    co_await done;
}

} // namespace async::quit_work
