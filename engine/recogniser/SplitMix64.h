// The recogniser's only source of randomness: the standard SplitMix64 generator with a bounded integer draw and a
// closed-range double draw, so augmentation and the evaluation's shuffles are the same on every run.
#pragma once

#include <cstdint>

namespace pelmix {

struct SplitMix64 {
    std::uint64_t state = 0;

    explicit SplitMix64(std::uint64_t seed) : state(seed) {}

    std::uint64_t next();
    // An integer in [0, bound) for bound ≥ 1 (multiply-high with rejection); 0 for a bound of 0.
    std::uint64_t below(std::uint64_t bound);
    // A double in [lo, hi]: one draw below 2^53 + 1, the top value giving hi exactly.
    double uniform(double lo, double hi);
};

} // namespace pelmix
