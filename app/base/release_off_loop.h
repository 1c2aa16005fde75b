// Letting go of a large value on a worker thread: freeing a list of 150,000 records is a
// million frees, too long for the event loop.
#pragma once

#include <QThreadPool>

#include <utility>

namespace async {

// Takes `value` over and destroys it on a pool thread. Only for values nothing else shares
// mutably: implicitly shared Qt containers may still be read elsewhere; the last reference goes here.
template <typename T>
void releaseOffLoop(T&& value)
{
    QThreadPool::globalInstance()->start([held = std::forward<T>(value)]() mutable {
        auto gone = std::move(held);
        (void)gone;
    });
}

} // namespace async
