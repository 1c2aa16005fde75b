// Gives the allocator's free pages back to the system once a large catalogue has been let go.
#pragma once

namespace heap_trim {

// Half a second later, on a pool thread (call it on a thread with an event loop): the allocator keeps what worker threads freed in their own arenas, so after a
// million-entry sync the process would go on holding pages that no list uses any more.
void releaseFreedSoon();

} // namespace heap_trim
