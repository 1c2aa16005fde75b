#include "upstream/token_bucket.h"

#include <algorithm>
#include <thread>

namespace enrich::upstream {

TokenBucket::TokenBucket(double perSecond, double burst)
    : perSecond_(perSecond)
    , burst_(std::max(1.0, burst))
    , tokens_(burst_)
    , refilled_(SteadyClock::now())
{
}

bool TokenBucket::acquire(Deadline deadline)
{
    if (perSecond_ <= 0)
        return SteadyClock::now() < deadline;
    SteadyClock::time_point due;
    {
        std::lock_guard lock(mutex_);
        const auto now = SteadyClock::now();
        const std::chrono::duration<double> elapsed = now - refilled_;
        tokens_ = std::min(burst_, tokens_ + elapsed.count() * perSecond_);
        refilled_ = now;
        // Tokens may go below zero: each waiter books the next slot, so waiters are served in the
        // order they came and never two in one slot.
        const double missing = 1.0 - tokens_;
        due = now;
        if (missing > 0)
            due +=
                std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(missing / perSecond_));
        if (due >= deadline)
            return false;
        tokens_ -= 1.0;
    }
    std::this_thread::sleep_until(due);
    return true;
}

} // namespace enrich::upstream
