// The engine's one time base: seconds of the host's monotonic clock (CLOCK_MONOTONIC). Sample times, detector
// deadlines, tap-event times and input-event times all use it, so they compare directly across threads.
#pragma once

#include <cstdint>

namespace pelmix::MachClock {

// Seconds per tick for a timebase numer/denom in nanoseconds: (numer / denom) / 1e9, in double precision.
double tickFor(std::uint32_t numer, std::uint32_t denom);

// Seconds per host tick. Linux's monotonic clock counts nanoseconds, a timebase of 1/1.
double tick();

// The host's tick counter (nanoseconds of CLOCK_MONOTONIC).
std::uint64_t ticks();

// ticks() * tick(): no allocation, no lock.
double now();

} // namespace pelmix::MachClock
