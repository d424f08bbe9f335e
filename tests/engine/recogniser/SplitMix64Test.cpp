#include "engine/recogniser/SplitMix64.h"
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/TapStrength.h"
#include "tests/engine/recogniser/RecogniserTestData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

TEST(SplitMix64Sequence, SeedZeroGivesTheReferenceSequence) {
    SplitMix64 rng(0);
    EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.next(), 0x06C45D188009454Full);
    EXPECT_EQ(rng.next(), 0xF88BB8A8724C81ECull);
}

TEST(SplitMix64Draws, BoundedDrawsFromTheReferenceSequence) {
    // D(13) is the high word of r·13, r/2^64·13 cut toward zero, for the seed-0 values above (0xE220… gives 11).
    SplitMix64 rng(0);
    std::vector<std::uint64_t> thirteen;
    for (int i = 0; i < 8; ++i)
        thirteen.push_back(rng.below(13));
    EXPECT_EQ(thirteen, (std::vector<std::uint64_t>{11, 5, 0, 12, 1, 4, 2, 10}));

    // For m = 2^63 + 1 the threshold is 2^63 − 1: the low words of the first two reference values fall below it and
    // are drawn again; the third, 0x06C45D188009454F, is odd and gives the high word (r − 1)/2. The next draw is the
    // fourth reference value.
    SplitMix64 big(0);
    EXPECT_EQ(big.below((1ull << 63) + 1), (0x06C45D188009454Full - 1) / 2);
    EXPECT_EQ(big.next(), 0xF88BB8A8724C81ECull);

    EXPECT_EQ((0 - std::uint64_t{13}) % 13, 3u); // D(13) redraws only for a low word of 0, 1 or 2
    EXPECT_EQ(SplitMix64(1).below(1), 0u);
}

TEST(SplitMix64Draws, ClosedRangeDoublesStayInRange) {
    SplitMix64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        const double v = rng.uniform(0.7, 1.4);
        ASSERT_GE(v, 0.7);
        ASSERT_LE(v, 1.4);
    }
    EXPECT_EQ(SplitMix64(5).uniform(2.0, 2.0), 2.0);
}

TEST(AugmentVariants, CopiesDependOnlyOnIdAndWindows) {
    TapSample s;
    s.id = 0;
    s.label = "z0";
    Window g = test::zeroWindow();
    g[30] = {10, 2, 1};
    g[31] = {-6, 1, 0};
    s.g = storedRows(g);
    s.a = storedRows(test::zeroWindow());
    const FeatureRows copies = Augment::variants(s);
    ASSERT_EQ(copies.size(), 4u);
    for (const FeatureVector& c : copies)
        EXPECT_EQ(c.size(), Features::count);
    TapSample other = s;
    other.label = "noise";
    other.wall = 99;
    other.peakG = 123;
    EXPECT_EQ(Augment::variants(other), copies);
    EXPECT_EQ(Augment::variants(s, 2), FeatureRows(copies.begin(), copies.begin() + 2));
    other.id = 1;
    EXPECT_NE(Augment::variants(other), copies);

    // Id 0 seeds the generator with 17: the first copy is built from these draws, whose values an independent
    // implementation of the draws gives as shift 0, noise 0.10871505187964112 and gain 0.9298308700573943.
    SplitMix64 rng(17);
    const auto shift = -6 + static_cast<std::int64_t>(rng.below(13));
    const double noise = rng.uniform(0.05, 0.2);
    const double gain = rng.uniform(0.7, 1.4);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(noise, 0.10871505187964112);
    EXPECT_EQ(gain, 0.9298308700573943);
    const Window gv = Augment::vary(g, shift, noise, gain, rng);
    const Window av = Augment::vary(test::zeroWindow(), shift, noise / 300, gain, rng);
    EXPECT_EQ(Features::extract(gv, av), copies[0]);
    for (const Vec3& row : av)
        for (double v : row)
            EXPECT_LE(std::abs(v), noise / 300);
}

TEST(AugmentVary, ShiftRepeatsTheEdgeRowsWithTheirOwnJitter) {
    const Window w = test::windowOf([](std::size_t i) { return Vec3{static_cast<double>(i), 0, 0}; });
    SplitMix64 rng(1);
    const Window later = Augment::vary(w, 6, 0.0, 1.0, rng);
    for (std::size_t i = 0; i <= 6; ++i)
        EXPECT_EQ(later[i][0], 0.0) << i;
    EXPECT_EQ(later[7][0], 1.0);
    const Window earlier = Augment::vary(w, -6, 0.0, 1.0, rng);
    for (std::size_t i = 153; i < 160; ++i)
        EXPECT_EQ(earlier[i][0], 159.0) << i;
    EXPECT_EQ(earlier[0][0], 6.0);
    const Window jittered = Augment::vary(w, 6, 0.5, 2.0, rng);
    EXPECT_NE(jittered[0][0], jittered[1][0]);
    for (std::size_t i = 0; i < 160; ++i)
        EXPECT_LE(std::abs(jittered[i][0] - 2.0 * w[i < 6 ? 0 : i - 6][0]), 0.5);
}

TEST(TapStrengthLearned, TwoThirdsOfTheMedianClamped) {
    struct Case {
        std::vector<double> peaks;
        double expected;
    };
    const std::vector<Case> cases{
        {{}, 1.0}, {{3.0}, 2.0}, {{6.0, 9.0}, 3.5}, {{1.2}, 1.0}, {{4.5, 1.5, 3.0}, 2.0}, {{NAN, 3.0}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.peaks));
        EXPECT_EQ(TapStrength::learned(c.peaks), c.expected);
    }
    EXPECT_EQ(TapStrength::learned({3.0, 4.5}), 2.5); // two thirds of the median 3.75
}

} // namespace
} // namespace pelmix
