#include "heap_trim.h"

#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void heap_trim::releaseFreedSoon()
{
#if defined(__GLIBC__)
    // A moment later: what was just handed to other workers to free is gone by then.
    QTimer::singleShot(500, [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
#endif
}
