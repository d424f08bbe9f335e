#include "platform/process/Heap.h"

#include <malloc.h>

#include <mutex>

namespace pelmix {

namespace {

// The C library's own bounds, and the mapping bound this program chose at start (0: the library's, which it
// raises by itself as large blocks are freed).
constexpr int libraryMmapThreshold = 128 * 1024, libraryTrimThreshold = 128 * 1024;
int chosenMmapThreshold = 0;
std::mutex busyMutex;
int busy = 0;

} // namespace

void keepLargeBlocksOutOfTheHeap() {
#ifdef __GLIBC__
    const std::lock_guard lock(busyMutex);
    chosenMmapThreshold = 64 * 1024;
    if (busy == 0)
        mallopt(M_MMAP_THRESHOLD, chosenMmapThreshold);
#endif
}

void releaseFreedHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

HeapKeptWhileBusy::HeapKeptWhileBusy() {
#ifdef __GLIBC__
    const std::lock_guard lock(busyMutex);
    if (busy++ == 0) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest the library takes on 64-bit systems
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
#endif
}

HeapKeptWhileBusy::~HeapKeptWhileBusy() {
#ifdef __GLIBC__
    const std::lock_guard lock(busyMutex);
    if (--busy == 0) {
        mallopt(M_TRIM_THRESHOLD, libraryTrimThreshold);
        mallopt(M_MMAP_THRESHOLD, chosenMmapThreshold != 0 ? chosenMmapThreshold : libraryMmapThreshold);
    }
#endif
}

} // namespace pelmix
