#include "engine/recogniser/VectorExp.h"

#include "engine/recogniser/SplitMix64.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace pelmix {
namespace {

// The variant this processor's C library runs, where one of ours matches it.
std::optional<VectorExp::Rounding> matchingVariant() {
    if (VectorExp::matches(VectorExp::Rounding::fused))
        return VectorExp::Rounding::fused;
    if (VectorExp::matches(VectorExp::Rounding::separate))
        return VectorExp::Rounding::separate;
    return std::nullopt;
}

void expectEqualToStdExp(VectorExp::Rounding rounding, const std::vector<double>& x, std::size_t lanes) {
    SCOPED_TRACE(testing::Message() << lanes << " lanes");
    std::vector<double> out(x.size());
    VectorExp::evaluate(rounding, x.data(), out.data(), x.size(), lanes);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::bit_cast<std::uint64_t>(out[i]) != std::bit_cast<std::uint64_t>(std::exp(x[i])) && differ++ < 5)
            ADD_FAILURE() << "exp(" << std::hexfloat << x[i] << ") = " << out[i] << ", std::exp gives "
                          << std::exp(x[i]);
    EXPECT_EQ(differ, 0u) << "of " << x.size();
}

TEST(VectorExponential, TheCheckTellsTheLibrarysVariantApart) {
#if (defined(__x86_64__) || defined(__aarch64__)) && defined(__GLIBC__)
    // The C library runs its FMA build where the processor has FMA and AVX2 (unless told otherwise, as by
    // GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA), and always on aarch64; exactly one of the variants matches what
    // it runs, and it is the fused one just where the processor runs that.
    EXPECT_NE(VectorExp::matches(VectorExp::Rounding::fused), VectorExp::matches(VectorExp::Rounding::separate));
    EXPECT_EQ(VectorExp::matches(VectorExp::Rounding::fused), VectorExp::widestFused() != 0);
#if defined(__aarch64__)
    EXPECT_EQ(VectorExp::widestFused(), 2u);
#endif
#else
    GTEST_SKIP() << "the C library's exp is matched on x86-64 and aarch64 glibc only";
#endif
}

TEST(VectorExponential, EqualsStdExpBitForBitOnEdgesAndRandomArguments) {
    const auto rounding = matchingVariant();
    if (!rounding)
        GTEST_SKIP() << "no variant matches this platform's exp; the trainer uses std::exp";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x = {0.0,
                             -0.0,
                             0x1p-1074,
                             -0x1p-1074,
                             0x1p-1022,
                             -0x1p-1022, // zero and subnormal arguments
                             0x1.fffffffffffffp-55,
                             0x1p-54,
                             -0x1p-54,
                             0x1.0000000000001p-54, // around the library's 1 + x bound
                             511.99999999999994,
                             512.0,
                             -511.99999999999994,
                             -512.0, // around its slow path
                             709.782712893384,
                             709.7827128933841,
                             710.0, // the largest finite result, overflow
                             -708.3964185322641,
                             -708.4,
                             -720.0,
                             -740.0, // normal to subnormal results
                             -745.1332191019411,
                             -745.1332191019412,
                             -746.0, // the smallest subnormal, underflow
                             inf,
                             -inf,
                             nan,
                             -nan,
                             std::bit_cast<double>(0x7ff0000000000001ull), // infinities and NaNs
                             1e308,
                             -1e308,
                             0.5,
                             -0.5,
                             1.0,
                             -1.0,
                             30.0,
                             -30.0,
                             -0x1.8f002291b8fcp+7,
                             -0x1.7c2a327904e1p+6,
                             -0x1.18fea165e9104p+3, // a polynomial step rounded apart
                             -0x1.4cc052a010ea5p+8,
                             -0x1.3f9e8f15fbe56p+8,
                             -0x1.32b1796b0472cp+8}; // x·128/ln 2 rounds to a half: halves to even or away
    for (double v = -745.25; v < 710; v += 0.125)    // every table entry, both signs of r
        x.push_back(v);
    SplitMix64 rng(20261216);
    for (int i = 0; i < 400000; ++i) {
        x.push_back(rng.uniform(-60.0, 0.0)); // where the trainer's arguments lie
        x.push_back(rng.uniform(-745.2, 709.8));
        x.push_back(std::ldexp(rng.uniform(-1.0, 1.0), -static_cast<int>(rng.below(60))));
        x.push_back(std::bit_cast<double>(rng.next()));
    }
    x.push_back(1.0); // a count that leaves a partial vector
    for (std::size_t lanes : {2, 4, 8})
        if (*rounding == VectorExp::Rounding::separate || VectorExp::canFuse(lanes))
            expectEqualToStdExp(*rounding, x, lanes);
}

} // namespace
} // namespace pelmix
