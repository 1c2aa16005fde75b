// Long texts read in parts, each on a thread of its own: the size from which that pays, how many
// parts, and the run that waits for them all.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace read_in_parts {

inline constexpr qsizetype kLongText = qsizetype(4) << 20;

// 1 for a short text (read whole), else up to 4, never more than the processor's threads.
inline int partsFor(qsizetype bytes)
{
    const int threads = std::min(4, int(std::thread::hardware_concurrency()));
    return bytes >= kLongText && threads > 1 ? threads : 1;
}

// Runs run(i) for every i below n: part 0 on the calling thread, the others each on a thread of its
// own, or here when no thread can be had. Returns once all have ended; the first part's exception
// (out of memory, say) is then thrown here, never on a thread where it would end the process.
template <class Run>
void runEach(size_t n, Run run)
{
    std::vector<std::exception_ptr> errors(n);
    auto guarded = [&](size_t i) {
        try {
            run(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(n);
    for (size_t i = 1; i < n; ++i) {
        try {
            helpers.emplace_back(guarded, i);
        } catch (const std::system_error&) {
            guarded(i);
        }
    }
    if (n > 0)
        guarded(0);
    for (std::thread& t : helpers)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace read_in_parts
