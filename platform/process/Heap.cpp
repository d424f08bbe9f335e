#include "platform/process/Heap.h"

#include <malloc.h>

namespace pelmix {

void keepLargeBlocksOutOfTheHeap() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

void releaseFreedHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace pelmix
