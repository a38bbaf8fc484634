#include "engine/page_memory.h"

#include <malloc.h>

#include <mutex>

namespace {
// glibc's largest mmap threshold: a page at level 3 needs blocks of up to 17 MB.
constexpr int kMmapThreshold = 32 << 20;
// Free memory at the top of a heap beyond this goes back to the system; one page's buffers,
// freed at its end, must not, or the next page faults them in again. What stays is about one
// page's worth, whatever the number of pages.
constexpr int kTrimThreshold = 128 << 20;
}  // namespace

void KeepPageBuffersInHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    });
}
