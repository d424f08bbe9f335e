// The C library's heap: how much of the memory the program has freed goes back to the system.
#pragma once

namespace pelmix {

// At start: blocks of 64 KiB and more are mapped one by one and unmapped when freed. The C library otherwise raises
// that bound to the size of each large block freed, up to 32 MiB, after which a training's large scratch buffers
// come from the heap and leave it spread over pages that the program's lasting data keeps resident.
void keepLargeBlocksOutOfTheHeap();

// Gives the pages of every heap that hold nothing back to the system; for after a passing peak such as a training.
void releaseFreedHeap();

// While one lives (on any thread), freed memory stays in the C library's heaps for the next allocation instead of
// going back to the system block by block: a training frees and takes again the same large buffers fit after
// fit, and each return unmaps pages, which with threads on several processors interrupts all of them to flush
// their address translations, and each new page faults in again. The last one to go restores the bounds above;
// releaseFreedHeap() then gives the freed pages back.
class HeapKeptWhileBusy {
public:
    HeapKeptWhileBusy();
    ~HeapKeptWhileBusy();
    HeapKeptWhileBusy(const HeapKeptWhileBusy&) = delete;
    HeapKeptWhileBusy& operator=(const HeapKeptWhileBusy&) = delete;
};

} // namespace pelmix
