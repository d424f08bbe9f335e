// Runs independent tasks on a few std::threads. Each task writes only its own result slot, so the results do not
// depend on the number of threads or on which thread ran what.
#pragma once

#include <cstddef>
#include <functional>

namespace pelmix {

// Calls task(i) once for every i below count, on up to `threads` threads (the caller's included), in ascending
// order of i on each thread. The first exception a task throws is rethrown here after every thread has stopped.
void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

} // namespace pelmix
