// The exponential of two, four or eight doubles at once, step for step as the C library computes exp on 64-bit
// Linux (glibc 2.28 and later): x = k·ln2/128 + r, exp(x) = 2^(k/128)·exp(r), with 2^(k/128) from a table of 128
// entries and exp(r) − 1 from a degree-5 polynomial. Every lane rounds exactly as the library does, so it equals
// std::exp bit for bit. The library's variants differ in how they round: its x86-64 build for processors with FMA
// and AVX2, and its aarch64 build, fuse their multiply-adds (expFused; the aarch64 build also rounds k·128/ln 2 to
// an integer with an instruction of its own, halves away from zero), the x86-64 build for other processors rounds
// each product (expSeparate). Arguments the library handles on its slow paths (|x| ≥ 512, infinities, NaN) are
// handed to std::exp itself. Whether a variant matches the exp this process runs is checked once by matches();
// code uses a variant only where it does.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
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

// Whether this processor runs the fused variant `lanes` wide: four (FMA and AVX2) and eight (AVX-512) on x86-64,
// two (NEON) on aarch64. The separate variant runs in every width.
bool canFuse(std::size_t lanes);

// The widest the processor runs the fused variant, or 0 where it runs none.
std::size_t widestFused();

// `count` values through the chosen variant, `lanes` (2, 4 or 8) at a time, for the check and tests. Where the
// processor does not run the fused variant that wide, the values are std::exp's.
void evaluate(Rounding rounding, const double* x, double* out, std::size_t count, std::size_t lanes);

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

// The table's tail and scale for each lane's k (the low bits of ki: k, or the bits of k + shift).
template <class V> [[gnu::always_inline]] inline void lookUp(BitsOf<V> ki, V& tail, V& scale) {
    using Bits = BitsOf<V>;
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
    lookUp((BitsOf<V>)kShifted, tail, scale);
    const V r2 = r * r;
    const V tmp = ((tail + r) + r2 * (c2<V> + r * c3<V>)) + (r2 * r2) * (c4<V> + r * c5<V>);
    return finish(x, scale + scale * tmp);
}

namespace detail {
#if defined(__x86_64__)
// a·b + c rounded once, into out. Each is compiled for the instruction set its width needs and is inlined where
// it is called from code compiled for that set. The vectors pass by reference: no call passes a vector wider than
// its caller's registers by value.
[[gnu::target("avx2,fma")]] inline void fma(Width<4>::Vector& out, const Width<4>::Vector& a,
                                            const Width<4>::Vector& b, const Width<4>::Vector& c) {
    out = _mm256_fmadd_pd(a, b, c);
}
[[gnu::target("avx512f,avx2,fma")]] inline void fma(Width<8>::Vector& out, const Width<8>::Vector& a,
                                                    const Width<8>::Vector& b, const Width<8>::Vector& c) {
    out = _mm512_fmadd_pd(a, b, c);
}
#elif defined(__aarch64__)
[[gnu::always_inline]] inline void fma(Width<2>::Vector& out, const Width<2>::Vector& a, const Width<2>::Vector& b,
                                       const Width<2>::Vector& c) {
    out = (Width<2>::Vector)vfmaq_f64((float64x2_t)c, (float64x2_t)a, (float64x2_t)b);
}
#endif

template <class V> [[gnu::always_inline]] inline V fused(V a, V b, V c) {
    V out;
    fma(out, a, b, c);
    return out;
}

// k·128/ln 2 as the library's build for this processor rounds it to an integer: kd, and its bits as lookUp takes
// them.
template <class V> [[gnu::always_inline]] inline V rounded(V x, BitsOf<V>& ki) {
#if defined(__aarch64__)
    // The product rounded, then to the nearest integer, halves away from zero (round and lround).
    const V z = x * invLn2N<V>;
    ki = (BitsOf<V>)vcvtaq_s64_f64((float64x2_t)z);
    return (V)vrndaq_f64((float64x2_t)z);
#else
    // The product added to 1.5·2^52, rounded once: the integer is in the low bits.
    const V kShifted = fused(x, invLn2N<V>, shift<V>);
    ki = (BitsOf<V>)kShifted;
    return kShifted - shift<V>;
#endif
}
} // namespace detail

#if defined(__x86_64__) || defined(__aarch64__)
// The library's variant for processors with FMA, whose compiler fused these multiply-adds (and only these). Only
// for code compiled for a width canFuse() accepts: AVX2 and FMA (four lanes) or AVX-512 (eight) on x86-64, two
// lanes on aarch64.
template <class V> [[gnu::always_inline]] inline V expFused(V x) {
    using namespace detail;
    BitsOf<V> ki;
    const V kd = rounded(x, ki);
    V r = fused(kd, negLn2HiN<V>, x);
    r = fused(kd, negLn2LoN<V>, r);
    V tail, scale;
    lookUp(ki, tail, scale);
    const V p23 = fused(r, c3<V>, c2<V>);
    const V head = r + tail;
    const V r2 = r * r;
    const V p45 = fused(r, c5<V>, c4<V>);
    const V tmp = fused(r2 * r2, p45, fused(p23, r2, head));
    return finish(x, fused(scale, tmp, scale));
}
#endif

} // namespace pelmix::VectorExp
