// Hints to the kernel about large buffers that are about to be written for the first time.
#pragma once

#include <cstddef>

namespace memory_hint {

// Buffers smaller than this are left alone: they come from the allocator's heap, which the hint
// would split into pieces.
inline constexpr size_t kLargePagesFrom = size_t(8) << 20;

// Asks for 2 MiB pages under the whole 2 MiB pages of [data, data + bytes), when bytes reaches
// kLargePagesFrom. A parse of a playlist writes ~100 MB that the process never touched: one fault
// per 4 KiB page is most of what the first parse in a process costs, and one per 2 MiB page is
// not. Call it before the buffer is written; it changes nothing of what the buffer holds, and
// where the kernel offers no such pages it does nothing.
void largePages(void* data, size_t bytes);

// Maps the pages under [data, data + bytes) at once, as writing them would, without changing what
// they hold: one request instead of a fault per 4 KiB page. A hint: where the kernel cannot, the
// pages fault in as they are written.
void prefault(void* data, size_t bytes);

} // namespace memory_hint
