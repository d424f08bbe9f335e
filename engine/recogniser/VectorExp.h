// The exponential of four or eight doubles at once, step for step as the C library computes exp on 64-bit Linux
// (glibc 2.28 and later): x = k·ln2/128 + r, exp(x) = 2^(k/128)·exp(r), with 2^(k/128) from a table of 128 entries
// and exp(r) − 1 from a degree-5 polynomial. Every lane rounds exactly as the library does, so it equals std::exp
// bit for bit: the library's variant for processors with FMA and AVX2 fuses its multiply-adds (expFused), the one
// for other processors rounds each product (expSeparate). Arguments the library handles on its slow paths
// (|x| ≥ 512, infinities, NaN) are handed to std::exp itself. Whether a variant matches the exp this process runs
// is checked once by matches(); code uses a variant only where it does.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h> // declares the FMA builtins
#endif

namespace pelmix::VectorExp {

enum class Rounding { separate, fused };

// Entry 2k is the relative error of the double nearest 2^(k/128), rounded to a double; entry 2k + 1 is that
// double's bits less k·2^45, so that adding K·2^45 for any K with K mod 128 = k gives the bits of 2^(K/128)'s
// nearest double (the quotient of K by 128 lands in the exponent).
extern const std::uint64_t table[256];

// Whether the variant equals std::exp on a fixed set of arguments: edges of each path, the table's every entry,
// and a spread of random arguments; the fused one in every width this processor runs. Computed once.
bool matches(Rounding rounding);

// Whether this processor can run the fused variant four lanes wide (FMA and AVX2), and eight wide (AVX-512).
bool canFuse();
bool canFuseWide();

// `count` values through the chosen variant, `lanes` (4 or 8) at a time, for the check and tests. The processor
// must run it: the fused variant needs canFuse(), and eight lanes canFuseWide().
void evaluate(Rounding rounding, const double* x, double* out, std::size_t count, std::size_t lanes = 4);

namespace detail {

template <std::size_t N> struct Width {
    typedef double Vector __attribute__((vector_size(8 * N)));
    typedef std::int64_t Mask __attribute__((vector_size(8 * N)));  // comparison results
    typedef std::uint64_t Bits __attribute__((vector_size(8 * N))); // bit patterns, wrapping arithmetic
};

template <class V> inline constexpr std::size_t lanesOf = sizeof(V) / sizeof(double);
template <class V> using MaskOf = typename Width<lanesOf<V>>::Mask;
template <class V> using BitsOf = typename Width<lanesOf<V>>::Bits;

template <class V, std::uint64_t bits> inline constexpr V constant = V{} + std::bit_cast<double>(bits);

template <class V> inline constexpr V invLn2N = constant<V, 0x40671547652b82feull>;   // 128/ln 2
template <class V> inline constexpr V negLn2HiN = constant<V, 0xbf762e42fefa0000ull>; // −ln 2/128, leading bits
template <class V> inline constexpr V negLn2LoN = constant<V, 0xbd0cf79abc9e3b3aull>; // −ln 2/128, the rest
template <class V> inline constexpr V shift = constant<V, 0x4338000000000000ull>;     // 1.5·2^52: rounds to integer
template <class V> inline constexpr V c2 = constant<V, 0x3fdffffffffffdbdull>;
template <class V> inline constexpr V c3 = constant<V, 0x3fc555555555543cull>;
template <class V> inline constexpr V c4 = constant<V, 0x3fa55555cf172b91ull>;
template <class V> inline constexpr V c5 = constant<V, 0x3f81111167a4d017ull>;
template <class V> inline constexpr V tinyBound = constant<V, 0x3c90000000000000ull>; // 2^-54
template <class V> inline constexpr V fastBound = constant<V, 0x4080000000000000ull>; // 512

// The table's tail and scale for each lane's k (the low bits of the rounded k·128/ln 2 + shift).
template <class V> [[gnu::always_inline]] inline void lookUp(V kShifted, V& tail, V& scale) {
    using Bits = BitsOf<V>;
    const Bits ki = (Bits)kShifted;
    const Bits index = (ki & 127) * 2;
    Bits tailBits, scaleBits;
    for (std::size_t l = 0; l < lanesOf<V>; ++l) {
        tailBits[l] = table[index[l]];
        scaleBits[l] = table[index[l] + 1];
    }
    tail = (V)tailBits;
    scale = (V)(scaleBits + (ki << 45));
}

// Lanes with |x| below 2^-54 give 1 + x, as the library returns; lanes at or above 512 and infinities and NaN are
// computed by std::exp.
template <class V> [[gnu::always_inline]] inline V finish(V x, V fast) {
    using Mask = MaskOf<V>;
    const V magnitude = (V)((Mask)x & (Mask{} + INT64_MAX));
    const Mask inRange = magnitude < fastBound<V>;
    V out = magnitude < tinyBound<V> ? 1.0 + x : fast;
    std::int64_t all = -1;
    for (std::size_t l = 0; l < lanesOf<V>; ++l)
        all &= inRange[l];
    if (__builtin_expect(all == 0, 0))
        for (std::size_t l = 0; l < lanesOf<V>; ++l)
            if (!inRange[l])
                out[l] = std::exp(x[l]);
    return out;
}

} // namespace detail

// The library's plain variant: each product rounded, then the sum, in the library's order.
template <class V> [[gnu::always_inline]] inline V expSeparate(V x) {
    using namespace detail;
    V kd = x * invLn2N<V> + shift<V>;
    const V kShifted = kd;
    kd = kd - shift<V>;
    const V r = (x + kd * negLn2HiN<V>)+kd * negLn2LoN<V>;
    V tail, scale;
    lookUp(kShifted, tail, scale);
    const V r2 = r * r;
    const V tmp = ((tail + r) + r2 * (c2<V> + r * c3<V>)) + (r2 * r2) * (c4<V> + r * c5<V>);
    return finish(x, scale + scale * tmp);
}

#if defined(__x86_64__)
namespace detail {
// a·b + c rounded once. The builtins are expanded where these are inlined, which must be code compiled for FMA
// (four lanes) or AVX-512 (eight).
[[gnu::always_inline]] inline Width<4>::Vector fma(Width<4>::Vector a, Width<4>::Vector b, Width<4>::Vector c) {
    return __builtin_ia32_vfmaddpd256(a, b, c);
}
[[gnu::always_inline]] inline Width<8>::Vector fma(Width<8>::Vector a, Width<8>::Vector b, Width<8>::Vector c) {
    return __builtin_ia32_vfmaddpd512_mask(a, b, c, static_cast<__mmask8>(-1), _MM_FROUND_CUR_DIRECTION);
}
} // namespace detail

// The library's variant for FMA processors, whose compiler fused these multiply-adds (and only these). Only for
// code compiled for AVX2 and FMA, or for AVX-512 with eight lanes.
template <class V> [[gnu::always_inline]] inline V expFused(V x) {
    using namespace detail;
    V kd = fma(x, invLn2N<V>, shift<V>);
    const V kShifted = kd;
    kd = kd - shift<V>;
    V r = fma(kd, negLn2HiN<V>, x);
    r = fma(kd, negLn2LoN<V>, r);
    V tail, scale;
    lookUp(kShifted, tail, scale);
    const V p23 = fma(r, c3<V>, c2<V>);
    const V head = r + tail;
    const V r2 = r * r;
    const V p45 = fma(r, c5<V>, c4<V>);
    const V tmp = fma(r2 * r2, p45, fma(p23, r2, head));
    return finish(x, fma(scale, tmp, scale));
}
#endif

} // namespace pelmix::VectorExp
