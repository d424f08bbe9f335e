/*
 * Turns CLOCK_MONOTONIC into a nanosecond count and scales it to seconds with a factor computed
 * once.
 */
#include "engine/sensor/MachClock.h"

#include <time.h>

namespace pelmix::MachClock {

double tickFor(std::uint32_t numer, std::uint32_t denom) {
    return static_cast<double>(numer) / static_cast<double>(denom) / 1e9;
}

double tick() {
    static const double value = tickFor(1, 1);
    return value;
}

std::uint64_t ticks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Integer arithmetic keeps each nanosecond: 5 s and 250 ns give 5000000250.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

double now() {
    return static_cast<double>(ticks()) * tick();
}

} // namespace pelmix::MachClock
