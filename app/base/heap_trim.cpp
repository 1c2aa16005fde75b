#include "heap_trim.h"

#include <QThreadPool>
#include <QTimer>

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void heap_trim::releaseFreedSoon()
{
#if defined(__GLIBC__)
    // A moment later: what was just handed to other workers to free is gone by then.
    QTimer::singleShot(500, [] { QThreadPool::globalInstance()->start([] { releaseFreedNow(); }); });
#endif
}

void heap_trim::releaseFreedNow()
{
#if defined(__GLIBC__)
    static std::mutex one;
    const std::lock_guard lock(one);
    malloc_trim(0);
#endif
}

void heap_trim::fixTrimThreshold()
{
#if defined(__GLIBC__)
    // glibc's own starting value; setting it at all is what stops it rising (and the mmap
    // threshold with it: blocks over 128 KiB keep their own mappings, given back when freed).
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}
