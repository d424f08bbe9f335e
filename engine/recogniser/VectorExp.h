// The exponential of four doubles at once, step for step as the C library computes exp on 64-bit Linux (glibc
// 2.28 and later): x = k·ln2/128 + r, exp(x) = 2^(k/128)·exp(r), with 2^(k/128) from a table of 128 entries and
// exp(r) − 1 from a degree-5 polynomial. Every lane rounds exactly as the library does, so it equals std::exp bit
// for bit: the library's variant for processors with FMA and AVX2 fuses its multiply-adds (expFused), the one for
// other processors rounds each product (expSeparate). Arguments the library handles on its slow paths (|x| ≥ 512,
// infinities, NaN) are handed to std::exp itself. Whether a variant matches the exp this process runs is checked
// once by matches(); code uses a variant only where it does.
#pragma once

#include "engine/recogniser/Lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h> // declares the FMA builtin
#endif

namespace pelmix::VectorExp {

enum class Rounding { separate, fused };

// Entry 2k is the relative error of the double nearest 2^(k/128), rounded to a double; entry 2k + 1 is that
// double's bits less k·2^45, so that adding K·2^45 for any K with K mod 128 = k gives the bits of 2^(K/128)'s
// nearest double (the quotient of K by 128 lands in the exponent).
extern const std::uint64_t table[256];

// Whether the variant equals std::exp on a fixed set of arguments: edges of each path, the table's every entry,
// and a spread of random arguments. Computed once.
bool matches(Rounding rounding);

// Whether this processor can run the fused variant.
bool canFuse();

// `count` values through the chosen variant (which the processor must run), for the start-up check and tests.
void evaluate(Rounding rounding, const double* x, double* out, std::size_t count);

namespace detail {

using Vector = Lanes::Vector;
typedef std::int64_t Bits __attribute__((vector_size(32)));   // comparison masks
typedef std::uint64_t UBits __attribute__((vector_size(32))); // bit patterns, wrapping arithmetic

template <std::uint64_t bits>
inline constexpr Vector constant = {std::bit_cast<double>(bits), std::bit_cast<double>(bits),
                                    std::bit_cast<double>(bits), std::bit_cast<double>(bits)};

inline constexpr Vector invLn2N = constant<0x40671547652b82feull>;   // 128/ln 2
inline constexpr Vector negLn2HiN = constant<0xbf762e42fefa0000ull>; // −ln 2/128, leading bits
inline constexpr Vector negLn2LoN = constant<0xbd0cf79abc9e3b3aull>; // −ln 2/128, the rest
inline constexpr Vector shift = constant<0x4338000000000000ull>;     // 1.5·2^52: adding it rounds to an integer
inline constexpr Vector c2 = constant<0x3fdffffffffffdbdull>;
inline constexpr Vector c3 = constant<0x3fc555555555543cull>;
inline constexpr Vector c4 = constant<0x3fa55555cf172b91ull>;
inline constexpr Vector c5 = constant<0x3f81111167a4d017ull>;
inline constexpr Vector one = constant<0x3ff0000000000000ull>;
inline constexpr Vector tinyBound = constant<0x3c90000000000000ull>; // 2^-54
inline constexpr Vector fastBound = constant<0x4080000000000000ull>; // 512
inline constexpr Bits magnitudeMask = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};

// The table's tail and scale for each lane's k (the low bits of the rounded k·128/ln 2 + shift).
[[gnu::always_inline]] inline void lookUp(Vector kShifted, Vector& tail, Vector& scale) {
    const UBits ki = (UBits)kShifted;
    const UBits index = (ki & 127) * 2;
    UBits tailBits, scaleBits;
    for (std::size_t l = 0; l < Lanes::width; ++l) {
        tailBits[l] = table[index[l]];
        scaleBits[l] = table[index[l] + 1];
    }
    tail = (Vector)tailBits;
    scale = (Vector)(scaleBits + (ki << 45));
}

// Lanes with |x| below 2^-54 give 1 + x, as the library returns; lanes at or above 512 and infinities and NaN are
// computed by std::exp.
[[gnu::always_inline]] inline Vector finish(Vector x, Vector fast) {
    const Vector magnitude = (Vector)((Bits)x & magnitudeMask);
    const Bits inRange = magnitude < fastBound;
    Vector out = magnitude < tinyBound ? one + x : fast;
    if (__builtin_expect((inRange[0] & inRange[1] & inRange[2] & inRange[3]) == 0, 0))
        for (std::size_t l = 0; l < Lanes::width; ++l)
            if (!inRange[l])
                out[l] = std::exp(x[l]);
    return out;
}

} // namespace detail

// The library's plain variant: each product rounded, then the sum, in the library's order.
[[gnu::always_inline]] inline Lanes::Vector expSeparate(Lanes::Vector x) {
    using namespace detail;
    Vector kd = x * invLn2N + shift;
    const Vector kShifted = kd;
    kd = kd - shift;
    const Vector r = (x + kd * negLn2HiN) + kd * negLn2LoN;
    Vector tail, scale;
    lookUp(kShifted, tail, scale);
    const Vector r2 = r * r;
    const Vector tmp = ((tail + r) + r2 * (c2 + r * c3)) + (r2 * r2) * (c4 + r * c5);
    return finish(x, scale + scale * tmp);
}

#if defined(__x86_64__)
namespace detail {
// a·b + c rounded once. The builtin is expanded where this is inlined, which must be code compiled for FMA.
[[gnu::always_inline]] inline Vector fma(Vector a, Vector b, Vector c) {
    return __builtin_ia32_vfmaddpd256(a, b, c);
}
} // namespace detail

// The library's variant for FMA processors, whose compiler fused these multiply-adds (and only these). Only for
// code compiled for AVX2 and FMA.
[[gnu::always_inline]] inline Lanes::Vector expFused(Lanes::Vector x) {
    using namespace detail;
    Vector kd = fma(x, invLn2N, shift);
    const Vector kShifted = kd;
    kd = kd - shift;
    Vector r = fma(kd, negLn2HiN, x);
    r = fma(kd, negLn2LoN, r);
    Vector tail, scale;
    lookUp(kShifted, tail, scale);
    const Vector p23 = fma(r, c3, c2);
    const Vector head = r + tail;
    const Vector r2 = r * r;
    const Vector p45 = fma(r, c5, c4);
    const Vector tmp = fma(r2 * r2, p45, fma(p23, r2, head));
    return finish(x, fma(scale, tmp, scale));
}
#endif

} // namespace pelmix::VectorExp
