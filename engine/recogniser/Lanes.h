// Four doubles processed side by side. Each lane is an ordinary IEEE double operation (the engine builds without
// FMA contraction), so a sum kept in one lane is bit-identical to the same sum written as a scalar loop.
#pragma once

#include <cstddef>

#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// glibc 2.36's header returns C's _Bool, which clang's C++ does not know by that name.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define PELMIX_CPU_FEATURES_OF_GLIBC 1
#endif

namespace pelmix {

struct alignas(32) Lanes {
    static constexpr std::size_t width = 4;
    typedef double Vector __attribute__((vector_size(32)));
    Vector v{0, 0, 0, 0};
};

// The x86-64 instruction sets the hot loops have variants for.
enum class InstructionSet { avx2, fma, avx512f };

// Whether the processor runs the instruction set and the system lets programs use it. With glibc, this is what
// the C library itself uses to pick its own variants (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,... switches a set off
// for the library and for these loops alike, so a process runs as it would on a processor without it).
inline bool runs(InstructionSet set) {
#if defined(PELMIX_CPU_FEATURES_OF_GLIBC)
    switch (set) {
    case InstructionSet::avx2:
        return CPU_FEATURE_ACTIVE(AVX2);
    case InstructionSet::fma:
        return CPU_FEATURE_ACTIVE(FMA);
    case InstructionSet::avx512f:
        return CPU_FEATURE_ACTIVE(AVX512F);
    }
    return false;
#elif defined(__x86_64__)
    switch (set) {
    case InstructionSet::avx2:
        return __builtin_cpu_supports("avx2");
    case InstructionSet::fma:
        return __builtin_cpu_supports("fma");
    case InstructionSet::avx512f:
        return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    (void)set;
    return false;
#endif
}

// Whether the processor runs AVX2, where the hot loops have a variant compiled for it.
inline bool hasAvx2() {
    static const bool supported = runs(InstructionSet::avx2);
    return supported;
}

} // namespace pelmix
