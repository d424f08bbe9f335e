// The C library's heap: how much of the memory the program has freed goes back to the system.
#pragma once

namespace pelmix {

// At start: blocks of 64 KiB and more are mapped one by one and unmapped when freed. The C library otherwise raises
// that bound to the size of each large block freed, up to 32 MiB, after which a training's large scratch buffers
// come from the heap and leave it spread over pages that the program's lasting data keeps resident.
void keepLargeBlocksOutOfTheHeap();

// Gives the pages of every heap that hold nothing back to the system; for after a passing peak such as a training.
void releaseFreedHeap();

} // namespace pelmix
