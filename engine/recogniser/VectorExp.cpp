/*
 * Holds the table behind the lane-wise exponentials, runs them over arrays and decides whether
 * their results can stand in for std::exp. evaluate() passes an array to a wrapper compiled for
 * one width and instruction set, which works in blocks and pads the tail. matches() sends its test
 * arguments down the same path and compares the results with std::exp, while canFuse() keeps fused
 * code off processors that lack its instructions. The answers sit in function-local statics, so
 * the first query for a variant pays for the comparison and later ones read the stored result.
 */
#include "engine/recogniser/VectorExp.h"

#include "engine/recogniser/Lanes.h"
#include "engine/recogniser/SplitMix64.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pelmix::VectorExp {

// clang-format off
alignas(64) const std::uint64_t table[256] = {
    0x0000000000000000, 0x3ff0000000000000, 0x3c9b3b4f1a88bf6e, 0x3feff63da9fb3335,
    0xbc7160139cd8dc5d, 0x3fefec9a3e778061, 0xbc905e7a108766d1, 0x3fefe315e86e7f85,
    0x3c8cd2523567f613, 0x3fefd9b0d3158574, 0xbc8bce8023f98efa, 0x3fefd06b29ddf6de,
    0x3c60f74e61e6c861, 0x3fefc74518759bc8, 0x3c90a3e45b33d399, 0x3fefbe3ecac6f383,
    0x3c979aa65d837b6d, 0x3fefb5586cf9890f, 0x3c8eb51a92fdeffc, 0x3fefac922b7247f7,
    0x3c3ebe3d702f9cd1, 0x3fefa3ec32d3d1a2, 0xbc6a033489906e0b, 0x3fef9b66affed31b,
    0xbc9556522a2fbd0e, 0x3fef9301d0125b51, 0xbc5080ef8c4eea55, 0x3fef8abdc06c31cc,
    0xbc91c923b9d5f416, 0x3fef829aaea92de0, 0x3c80d3e3e95c55af, 0x3fef7a98c8a58e51,
    0xbc801b15eaa59348, 0x3fef72b83c7d517b, 0xbc8f1ff055de323d, 0x3fef6af9388c8dea,
    0x3c8b898c3f1353bf, 0x3fef635beb6fcb75, 0xbc96d99c7611eb26, 0x3fef5be084045cd4,
    0x3c9aecf73e3a2f60, 0x3fef54873168b9aa, 0xbc8fe782cb86389d, 0x3fef4d5022fcd91d,
    0x3c8a6f4144a6c38d, 0x3fef463b88628cd6, 0x3c807a05b0e4047d, 0x3fef3f49917ddc96,
    0x3c968efde3a8a894, 0x3fef387a6e756238, 0x3c875e18f274487d, 0x3fef31ce4fb2a63f,
    0x3c80472b981fe7f2, 0x3fef2b4565e27cdd, 0xbc96b87b3f71085e, 0x3fef24dfe1f56381,
    0x3c82f7e16d09ab31, 0x3fef1e9df51fdee1, 0xbc3d219b1a6fbffa, 0x3fef187fd0dad990,
    0x3c8b3782720c0ab4, 0x3fef1285a6e4030b, 0x3c6e149289cecb8f, 0x3fef0cafa93e2f56,
    0x3c834d754db0abb6, 0x3fef06fe0a31b715, 0x3c864201e2ac744c, 0x3fef0170fc4cd831,
    0x3c8fdd395dd3f84a, 0x3feefc08b26416ff, 0xbc86a3803b8e5b04, 0x3feef6c55f929ff1,
    0xbc924aedcc4b5068, 0x3feef1a7373aa9cb, 0xbc9907f81b512d8e, 0x3feeecae6d05d866,
    0xbc71d1e83e9436d2, 0x3feee7db34e59ff7, 0xbc991919b3ce1b15, 0x3feee32dc313a8e5,
    0x3c859f48a72a4c6d, 0x3feedea64c123422, 0xbc9312607a28698a, 0x3feeda4504ac801c,
    0xbc58a78f4817895b, 0x3feed60a21f72e2a, 0xbc7c2c9b67499a1b, 0x3feed1f5d950a897,
    0x3c4363ed60c2ac11, 0x3feece086061892d, 0x3c9666093b0664ef, 0x3feeca41ed1d0057,
    0x3c6ecce1daa10379, 0x3feec6a2b5c13cd0, 0x3c93ff8e3f0f1230, 0x3feec32af0d7d3de,
    0x3c7690cebb7aafb0, 0x3feebfdad5362a27, 0x3c931dbdeb54e077, 0x3feebcb299fddd0d,
    0xbc8f94340071a38e, 0x3feeb9b2769d2ca7, 0xbc87deccdc93a349, 0x3feeb6daa2cf6642,
    0xbc78dec6bd0f385f, 0x3feeb42b569d4f82, 0xbc861246ec7b5cf6, 0x3feeb1a4ca5d920f,
    0x3c93350518fdd78e, 0x3feeaf4736b527da, 0x3c7b98b72f8a9b05, 0x3feead12d497c7fd,
    0x3c9063e1e21c5409, 0x3feeab07dd485429, 0x3c34c7855019c6ea, 0x3feea9268a5946b7,
    0x3c9432e62b64c035, 0x3feea76f15ad2148, 0xbc8ce44a6199769f, 0x3feea5e1b976dc09,
    0xbc8c33c53bef4da8, 0x3feea47eb03a5585, 0xbc845378892be9ae, 0x3feea34634ccc320,
    0xbc93cedd78565858, 0x3feea23882552225, 0x3c5710aa807e1964, 0x3feea155d44ca973,
    0xbc93b3efbf5e2228, 0x3feea09e667f3bcd, 0xbc6a12ad8734b982, 0x3feea012750bdabf,
    0xbc6367efb86da9ee, 0x3fee9fb23c651a2f, 0xbc80dc3d54e08851, 0x3fee9f7df9519484,
    0xbc781f647e5a3ecf, 0x3fee9f75e8ec5f74, 0xbc86ee4ac08b7db0, 0x3fee9f9a48a58174,
    0xbc8619321e55e68a, 0x3fee9feb564267c9, 0x3c909ccb5e09d4d3, 0x3feea0694fde5d3f,
    0xbc7b32dcb94da51d, 0x3feea11473eb0187, 0x3c94ecfd5467c06b, 0x3feea1ed0130c132,
    0x3c65ebe1abd66c55, 0x3feea2f336cf4e62, 0xbc88a1c52fb3cf42, 0x3feea427543e1a12,
    0xbc9369b6f13b3734, 0x3feea589994cce13, 0xbc805e843a19ff1e, 0x3feea71a4623c7ad,
    0xbc94d450d872576e, 0x3feea8d99b4492ed, 0x3c90ad675b0e8a00, 0x3feeaac7d98a6699,
    0x3c8db72fc1f0eab4, 0x3feeace5422aa0db, 0xbc65b6609cc5e7ff, 0x3feeaf3216b5448c,
    0x3c7bf68359f35f44, 0x3feeb1ae99157736, 0xbc93091fa71e3d83, 0x3feeb45b0b91ffc6,
    0xbc5da9b88b6c1e29, 0x3feeb737b0cdc5e5, 0xbc6c23f97c90b959, 0x3feeba44cbc8520f,
    0xbc92434322f4f9aa, 0x3feebd829fde4e50, 0xbc85ca6cd7668e4b, 0x3feec0f170ca07ba,
    0x3c71affc2b91ce27, 0x3feec49182a3f090, 0x3c6dd235e10a73bb, 0x3feec86319e32323,
    0xbc87c50422622263, 0x3feecc667b5de565, 0x3c8b1c86e3e231d5, 0x3feed09bec4a2d33,
    0xbc91bbd1d3bcbb15, 0x3feed503b23e255d, 0x3c90cc319cee31d2, 0x3feed99e1330b358,
    0x3c8469846e735ab3, 0x3feede6b5579fdbf, 0xbc82dfcd978e9db4, 0x3feee36bbfd3f37a,
    0x3c8c1a7792cb3387, 0x3feee89f995ad3ad, 0xbc907b8f4ad1d9fa, 0x3feeee07298db666,
    0xbc55c3d956dcaeba, 0x3feef3a2b84f15fb, 0xbc90a40e3da6f640, 0x3feef9728de5593a,
    0xbc68d6f438ad9334, 0x3feeff76f2fb5e47, 0xbc91eee26b588a35, 0x3fef05b030a1064a,
    0x3c74ffd70a5fddcd, 0x3fef0c1e904bc1d2, 0xbc91bdfbfa9298ac, 0x3fef12c25bd71e09,
    0x3c736eae30af0cb3, 0x3fef199bdd85529c, 0x3c8ee3325c9ffd94, 0x3fef20ab5fffd07a,
    0x3c84e08fd10959ac, 0x3fef27f12e57d14b, 0x3c63cdaf384e1a67, 0x3fef2f6d9406e7b5,
    0x3c676b2c6c921968, 0x3fef3720dcef9069, 0xbc808a1883ccb5d2, 0x3fef3f0b555dc3fa,
    0xbc8fad5d3ffffa6f, 0x3fef472d4a07897c, 0xbc900dae3875a949, 0x3fef4f87080d89f2,
    0x3c74a385a63d07a7, 0x3fef5818dcfba487, 0xbc82919e2040220f, 0x3fef60e316c98398,
    0x3c8e5a50d5c192ac, 0x3fef69e603db3285, 0x3c843a59ac016b4b, 0x3fef7321f301b460,
    0xbc82d52107b43e1f, 0x3fef7c97337b9b5f, 0xbc892ab93b470dc9, 0x3fef864614f5a129,
    0x3c74b604603a88d3, 0x3fef902ee78b3ff6, 0x3c83c5ec519d7271, 0x3fef9a51fbc74c83,
    0xbc8ff7128fd391f0, 0x3fefa4afa2a490da, 0xbc8dae98e223747d, 0x3fefaf482d8e67f1,
    0x3c8ec3bc41aa2008, 0x3fefba1bee615a27, 0x3c842b94c3a9eb32, 0x3fefc52b376bba97,
    0x3c8a64a931d185ee, 0x3fefd0765b6e4540, 0xbc8e37bae43be3ed, 0x3fefdbfdad9cbe14,
    0x3c77893b4d91cd9d, 0x3fefe7c1819e90d8, 0x3c5305c14160cc89, 0x3feff3c22b8f71f1,
};
// clang-format on

namespace {

// The body has to be inlined into the wrappers below: their target attributes decide which
// instructions it may use, and a separate copy would be compiled for the build's baseline only.
template <Rounding R, std::size_t N>
[[gnu::always_inline]] inline void evaluateAll(const double* x, double* out, std::size_t count) {
    using V = typename detail::Width<N>::Vector;
    // A lambda is a function of its own, so it needs the same forced inlining to be compiled for
    // the wrapper's instruction set.
    auto exp = [](V v) __attribute__((always_inline)) {
#if defined(__x86_64__) || defined(__aarch64__)
        // The choice is made at compile time, so the separate instantiations contain no fused
        // instructions and can run on any processor of the build.
        if constexpr (R == Rounding::fused)
            return expFused(v);
#endif
        return expSeparate(v);
    };
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        V v;
        // Copying through memcpy lets x and out have any alignment; dereferencing a vector pointer
        // would require the vector's own. Each block is loaded before its results are stored, so
        // out may be the same array as x.
        std::memcpy(&v, x + i, sizeof v);
        const V e = exp(v);
        std::memcpy(out + i, &e, sizeof e);
    }
    // The remaining values go through the same vector code, not std::exp, so a result does not
    // depend on its place in the array. With 5 values and 4 lanes, one full block is followed by
    // one value and three zeros.
    if (i < count) {
        // The zero padding keeps reads inside x, and exp(0) stays off the slow path. Only count -
        // i results are copied back, so nothing is written past the end of out.
        double in[N] = {}, last[N];
        std::copy(x + i, x + count, in);
        V v;
        std::memcpy(&v, in, sizeof v);
        const V e = exp(v);
        std::memcpy(last, &e, sizeof e);
        std::copy(last, last + (count - i), out + i);
    }
}

// No processor check is needed here: the compiler splits a vector wider than the build's registers
// into smaller ones. Any lane count other than 8 or 4 runs as 2.
void evaluateSeparate(const double* x, double* out, std::size_t count, std::size_t lanes) {
    if (lanes == 8)
        evaluateAll<Rounding::separate, 8>(x, out, count);
    else if (lanes == 4)
        evaluateAll<Rounding::separate, 4>(x, out, count);
    else
        evaluateAll<Rounding::separate, 2>(x, out, count);
}

#if defined(__x86_64__)
// Call this only after canFuse(4) has returned true; on a processor without these instructions it
// would stop with an illegal instruction.
[[gnu::target("avx2,fma")]] void evaluateFused(const double* x, double* out, std::size_t count) {
    evaluateAll<Rounding::fused, 4>(x, out, count);
}

// The same precondition holds with canFuse(8). AVX2 and FMA are named beside AVX-512 because the
// 8-lane fma() helper is compiled for all three, and inlining needs the caller to have them too.
[[gnu::target("avx512f,avx2,fma")]] void evaluateFusedWide(const double* x, double* out, std::size_t count) {
    evaluateAll<Rounding::fused, 8>(x, out, count);
}
#elif defined(__aarch64__)
void evaluateFused(const double* x, double* out, std::size_t count) {
    evaluateAll<Rounding::fused, 2>(x, out, count);
}
#endif

// Arguments that reach every branch of the library's exp and every table entry, and random ones where the
// trainer's arguments lie (at most 0, mostly within a few tens) and over the whole finite range.
std::vector<double> checkArguments() {
    // The values next to 2^-54 and 512 straddle the two bounds that finish() tests. Those from 512
    // upwards in magnitude, with the infinities and NaNs, check that a single lane is handed to
    // std::exp without disturbing its neighbours.
    std::vector<double> x = {0.0,
                             -0.0,
                             0x1p-1074,
                             -0x1p-1074,
                             0x1p-1022,
                             0x1p-55,
                             -0x1p-55,
                             0x1p-54,
                             -0x1p-54,
                             0x1.fffffffffffffp-55,
                             1.0,
                             -1.0,
                             0.5,
                             511.99999999999994,
                             -511.99999999999994,
                             512.0,
                             -512.0,
                             709.782712893384,
                             709.7827128933841,
                             -708.3964185322641,
                             -708.4,
                             -745.1332191019411,
                             -745.1332191019412,
                             -746.0,
                             1024.0,
                             -1024.0,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             -NAN,
                             std::bit_cast<double>(0x7ff0000000000001ull),
                             1e300,
                             -1e300};
    // Arguments whose result changes when the polynomial's last multiply-add is rounded twice (rare: about one in
    // two million), so a variant that differs only there is still told apart.
    for (double v : {-0x1.8f002291b8fcp+7, -0x1.7c2a327904e1p+6, -0x1.18fea165e9104p+3})
        x.push_back(v);
    // Arguments whose x·128/ln 2 rounds to a half, where rounding halves to even (x86-64) and away from zero
    // (aarch64) give different k and a different last bit.
    for (double v : {-0x1.51c1423d15dcep+8, -0x1.4de0ac07039f4p+8, -0x1.4270d17b8a996p+8})
        x.push_back(v);
    const double ln2 = 0.6931471805599453;
    // Multiples of ln 2/128 make k each integer from -130 to 130, so k mod 128 reaches every table
    // entry, for negative k too. The offset 2.7e-3 lies just inside half a step (ln 2/256, about
    // 0.002708), close to the end of the range the polynomial has to cover.
    for (int k = -130; k <= 130; ++k)
        for (double r : {0.0, 1e-3, -1e-3, 2.7e-3, -2.7e-3})
            x.push_back(k * ln2 / 128 + r);
    // The fixed seed gives the same arguments in every process, so the answer for one library and
    // processor is repeatable.
    SplitMix64 rng(0x65787021);
    for (int i = 0; i < 40000; ++i)
        x.push_back(rng.uniform(-40.0, 0.0));
    // The range reaches past both ends: below about -745.13 the result is 0 and above about 709.78
    // it is infinite.
    for (int i = 0; i < 20000; ++i)
        x.push_back(rng.uniform(-745.5, 710.0));
    // Random bit patterns spread evenly over the exponents, so nearly all fall below 2^-54 or at
    // 512 and above in magnitude, where finish() replaces the polynomial's result.
    for (int i = 0; i < 4000; ++i)
        x.push_back(std::bit_cast<double>(rng.next()));
    return x;
}

// Goes through evaluate(), which quietly uses std::exp for a fused width the processor lacks. Such
// a width would agree trivially, so callers must ask canFuse() first.
bool agrees(Rounding rounding, std::size_t lanes) {
    const std::vector<double> x = checkArguments();
    std::vector<double> out(x.size());
    evaluate(rounding, x.data(), out.data(), x.size(), lanes);
    // Bit patterns are compared because == would call a NaN result different from itself. One
    // differing last bit is enough to fail the variant.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::bit_cast<std::uint64_t>(out[i]) != std::bit_cast<std::uint64_t>(std::exp(x[i])))
            return false;
    return true;
}

} // namespace

bool canFuse(std::size_t lanes) {
#if defined(__x86_64__)
    // The processor is queried once, on the first call. The wide answer builds on the narrow one
    // because the 8-lane code uses AVX2 and FMA as well; a processor with those two but no AVX-512
    // accepts 4 lanes and refuses 8.
    static const bool narrow = runs(InstructionSet::avx2) && runs(InstructionSet::fma);
    static const bool wide = narrow && runs(InstructionSet::avx512f);
    return (lanes == 4 && narrow) || (lanes == 8 && wide);
#elif defined(__aarch64__)
    return lanes == 2;
#else
    (void)lanes;
    return false;
#endif
}

// The widths must stay in descending order, since the first one accepted is returned.
std::size_t widestFused() {
    for (std::size_t lanes : {8, 4, 2})
        if (canFuse(lanes))
            return lanes;
    return 0;
}

void evaluate(Rounding rounding, const double* x, double* out, std::size_t count, std::size_t lanes) {
    if (rounding == Rounding::separate) {
        evaluateSeparate(x, out, count, lanes);
        return;
    }
#if defined(__x86_64__)
    // The width is checked again here, so a caller may ask for any lane count; an unsupported one
    // falls through to the scalar loop at the end.
    if (lanes == 8 && canFuse(8)) {
        evaluateFusedWide(x, out, count);
        return;
    }
    if (lanes == 4 && canFuse(4)) {
        evaluateFused(x, out, count);
        return;
    }
#elif defined(__aarch64__)
    if (lanes == 2) {
        evaluateFused(x, out, count);
        return;
    }
#endif
    // Reached only for fused rounding in a width that cannot run, including 2 lanes on x86-64 and
    // 4 or 8 on aarch64.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::exp(x[i]);
}

bool matches(Rounding rounding) {
    if (rounding == Rounding::fused) {
        // Every width the processor runs, so the trainer may take any of them.
        static const bool fused = [] {
            // Stays false when no width can run, so a processor without fused support reports no
            // match instead of an untested success.
            bool any = false;
            for (std::size_t lanes : {2, 4, 8})
                if (canFuse(lanes)) {
                    // One failing width rejects the fused variant in all of them, because callers
                    // learn only a single answer.
                    if (!agrees(Rounding::fused, lanes))
                        return false;
                    any = true;
                }
            return any;
        }();
        return fused;
    }
    // The separate variant's steps do not depend on the width: the trainer's two lanes stand for all.
    static const bool separate = agrees(Rounding::separate, 2);
    return separate;
}

} // namespace pelmix::VectorExp
