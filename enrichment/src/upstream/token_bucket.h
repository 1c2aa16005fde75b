// A token bucket shared by every worker thread that calls one upstream: `perSecond` requests a
// second on average, up to `burst` at once after a quiet spell.
#pragma once

#include "source.h"

#include <mutex>

namespace enrich::upstream {

class TokenBucket {
public:
    // perSecond <= 0: no limit.
    TokenBucket(double perSecond, double burst);

    // Takes one token, sleeping until it is due. False, without taking any, when it would only be
    // due after `deadline`.
    bool acquire(Deadline deadline);

private:
    std::mutex mutex_;
    double perSecond_;
    double burst_;
    double tokens_;
    SteadyClock::time_point refilled_;
};

} // namespace enrich::upstream
