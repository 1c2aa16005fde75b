#include "memory_hint.h"

#include <cstdint>
#include <sys/mman.h>

void memory_hint::largePages(void* data, size_t bytes)
{
    constexpr uintptr_t kPage = uintptr_t(2) << 20;
    if (!data || bytes < kLargePagesFrom)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE); // a hint: failure is fine
}

void memory_hint::prefault(void* data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    if (!data || !bytes)
        return;
    // Rounded outwards: the first and last pages hold part of the buffer, so they are mapped.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + kPage - 1) & ~(kPage - 1);
    (void)madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
