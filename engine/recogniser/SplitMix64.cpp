/*
 * Each draw adds a fixed odd step to one 64-bit state and scrambles a copy; the bounded and
 * floating-point draws build on that, so the order of calls fixes every result.
 */
#include "engine/recogniser/SplitMix64.h"

namespace pelmix {

namespace {
__extension__ typedef unsigned __int128 Wide;
} // namespace

std::uint64_t SplitMix64::next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t SplitMix64::below(std::uint64_t bound) {
    if (bound == 0)
        return 0;
    Wide product = static_cast<Wide>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        // This is 2^64 mod bound through wrapping subtraction. For bound 10 it is 6, so low halves
        // 0 to 5 are redrawn, which leaves every result equally likely.
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<Wide>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

double SplitMix64::uniform(double lo, double hi) {
    constexpr std::uint64_t top = 1ull << 53;
    const std::uint64_t r = below(top + 1);
    if (r == top)
        return hi;
    const double span = hi - lo;
    const double unit = static_cast<double>(r) * 0x1p-53;
    const double scaled = span * unit;
    return scaled + lo;
}

} // namespace pelmix
