#include "base/heap_trim.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

[[maybe_unused]] double residentMib() // unused where the test skips
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : -1;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TRIM_UNDER_ASAN 1
#endif
#endif

} // namespace

class TestHeapTrim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First in the process: players closed together each trim as their engine ends. Under the
    // sanitizer the first trim also sets glibc's heap up, which two threads at once got wrong
    // (a crash in the trim, then a hang on the allocator's lock).
    void manyTrimsAtOnce()
    {
        constexpr int kThreads = 32;
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&start] {
                start.arrive_and_wait();
                heap_trim::releaseFreedNow();
            });
        for (std::thread& t : threads)
            t.join();
        heap_trim::releaseFreedNow();
    }

    // What a player's decoder thread does: one large frame freed, then many small blocks, all
    // freed before the thread ends. With glibc's rising threshold the arena kept the small
    // blocks' pages as its free top, and malloc_trim does not touch a thread arena's top.
    void aThreadsFreedHeapGoesBack()
    {
#if !defined(__GLIBC__) || defined(HEAP_TRIM_UNDER_ASAN)
        QSKIP("glibc's own allocator only (the sanitizer replaces it)");
#else
        heap_trim::fixTrimThreshold();
        const double before = residentMib();
        std::thread([] {
            void* volatile frame = std::malloc(30u << 20);
            std::memset(frame, 1, 30u << 20);
            std::free(frame);
            std::vector<void*> blocks(40000);
            for (void*& b : blocks) {
                b = std::malloc(1000);
                std::memset(b, 1, 1000);
            }
            for (void* b : blocks)
                std::free(b);
        }).join();
        malloc_trim(0);
        const double kept = residentMib() - before;
        QVERIFY2(kept < 10, qPrintable(QStringLiteral("%1 MiB kept after the thread ended").arg(kept)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestHeapTrim)
#include "tst_heap_trim.moc"
