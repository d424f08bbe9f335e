/*
 * Checks the high-pass filter and the ring buffer that hold the motion samples, each in isolation
 * with hand-made input. The filter keeps state between calls, so every expected value depends on
 * the calls before it. The ring takes samples in time order, and resample reads them back onto an
 * even time grid.
 */
#include "engine/detector/HighPass3.h"
#include "engine/detector/Ring3.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

constexpr double kA = HighPass3::kDetectorCoefficient;

TEST(HighPass3, StartsAtZeroAndDecaysAfterAStep) {
    HighPass3 first(kA);
    EXPECT_EQ(first({1, 2, 3}), (Vec3{0, 0, 0}));
    EXPECT_EQ(first({1, 2, 3}), (Vec3{0, 0, 0}));

    HighPass3 step(kA);
    EXPECT_EQ(step({0, 0, 0}), (Vec3{0, 0, 0}));
    // The first sample only sets the starting point. The step from 0 to 1 then gives a, and each
    // further unchanged sample multiplies the output by a again.
    EXPECT_EQ(step({1, 0, 0}), (Vec3{0.9622139466743286, 0, 0}));
    EXPECT_DOUBLE_EQ(step({1, 0, 0})[0], kA * kA);
    EXPECT_DOUBLE_EQ(step({1, 0, 0})[0], kA * kA * kA);
}

TEST(Ring3, WrapsAroundAndCountsNewestFirst) {
    Ring3 ring(4);
    for (int i = 0; i < 6; ++i)
        ring.append(i, {double(i), 0, 0});
    // Six samples in four places: 4 and 5 overwrite 0 and 1, so index 1 holds the newest, 5, and
    // index 2 the oldest, 2.
    EXPECT_EQ(ring.count, 4);
    EXPECT_EQ(ring.head, 2);
    EXPECT_EQ(ring.slot(0), 1);
    EXPECT_EQ(ring.slot(3), 2);
    EXPECT_EQ(ring.t[1], 5);
    EXPECT_EQ(ring.t[2], 2);
}

TEST(Ring3Resample, ZerosWithoutTwoSamples) {
    Ring3 ring(8);
    EXPECT_EQ(ring.resample(0, 160, 800), Window(160, Vec3{0, 0, 0}));
    ring.append(0.0, {5, 5, 5});
    EXPECT_EQ(ring.resample(0, 160, 800), Window(160, Vec3{0, 0, 0}));
}

TEST(Ring3Resample, InterpolatesAndHoldsTheEnds) {
    Ring3 ring(8);
    ring.append(0.0, {0, 0, 0});
    ring.append(0.01, {10, 0, 0});
    const Window w = ring.resample(0, 160, 800);
    ASSERT_EQ(w.size(), 160u);
    EXPECT_EQ(w[0], (Vec3{0, 0, 0}));
    // Row 4 lies at 4 / 800 = 0.005 s, halfway between the samples.
    EXPECT_NEAR(w[4][0], 5.0, 1e-12);
    EXPECT_NEAR(w[8][0], 10.0, 1e-12);
    for (std::size_t j = 9; j < w.size(); ++j)
        EXPECT_EQ(w[j], (Vec3{10, 0, 0})) << j;

    // Grid points before the oldest sample take its value.
    const Window early = ring.resample(-0.005, 8, 800);
    EXPECT_EQ(early[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(early[3], (Vec3{0, 0, 0}));
}

TEST(Ring3Resample, SamplesWithTheSameTimeGiveTheEarlierValue) {
    Ring3 ring(8);
    ring.append(0.0, {1, 0, 0});
    ring.append(0.01, {2, 0, 0});
    ring.append(0.01, {3, 0, 0});
    const Window w = ring.resample(0, 16, 800);
    EXPECT_NEAR(w[4][0], 1.5, 1e-12);
    EXPECT_EQ(w[8], (Vec3{2, 0, 0}));
    // Past 0.01 s the last segment has zero length: its weight is 0 and the rows keep its earlier sample.
    EXPECT_EQ(w[12], (Vec3{2, 0, 0}));
}

} // namespace
} // namespace pelmix
