// Four doubles processed side by side. Each lane is an ordinary IEEE double operation (the engine builds without
// FMA contraction), so a sum kept in one lane is bit-identical to the same sum written as a scalar loop.
#pragma once

#include <cstddef>

namespace pelmix {

struct alignas(32) Lanes {
    static constexpr std::size_t width = 4;
    typedef double Vector __attribute__((vector_size(32)));
    Vector v{0, 0, 0, 0};
};

// Whether the processor runs AVX2, where the hot loops have a variant compiled for it.
inline bool hasAvx2() {
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

} // namespace pelmix
