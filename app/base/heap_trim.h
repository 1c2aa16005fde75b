// Gives the allocator's free pages back to the system once a large catalogue has been let go.
#pragma once

namespace heap_trim {

// Half a second later, on a pool thread (call it on a thread with an event loop): the allocator keeps what worker threads freed in their own arenas, so after a
// million-entry sync the process would go on holding pages that no list uses any more.
void releaseFreedSoon();

// Gives the free pages back now, on the calling thread. Calls from several threads run one at a
// time: where malloc is replaced (the sanitizer builds) glibc's own heap is first set up by the
// first trim, and two threads doing that at once walk half-made lists.
void releaseFreedNow();

// Call once at start, before the player's threads: glibc raises its trim threshold to twice
// the largest block freed (a decoded frame: up to 64 MiB) and malloc_trim leaves the free top
// of a thread's arena alone, so each of the fifty-odd arenas the player's threads go through
// would keep up to that much. A fixed threshold gives a thread's free top back as it is freed.
void fixTrimThreshold();

} // namespace heap_trim
