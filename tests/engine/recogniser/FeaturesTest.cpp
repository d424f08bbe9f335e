/*
 * Checks how a pair of windows, gyroscope rows first and accelerometer rows second, becomes one
 * fixed-length feature vector. The onset found in the gyroscope magnitudes steers the rest: the
 * gyroscope peak is searched from it, the accelerometer peak from up to eight rows before it, and
 * the template is cut around the gyroscope peak. Most windows are zero but for a few rows, so
 * expected values can be worked out by hand. Features are addressed by bare index, so moving one
 * means changing the indexes here. Many comparisons are exact, which makes the order of operations
 * in an expected value matter.
 */
#include "engine/recogniser/Features.h"
#include "tests/engine/recogniser/RecogniserTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace pelmix {
namespace {

using test::windowOf;
using test::zeroWindow;

// Indexes into the feature vector. The template is sixteen x, y, z triples from index 22, so it
// fills 22 to 69.
constexpr std::size_t kDuration = 17;
constexpr std::size_t kTemplate = 22;

// Magnitudes on the x axis only, so G(i) is the given value.
Window magnitudes(const std::vector<std::pair<std::size_t, double>>& rows) {
    // Rows that are not named stay zero. An index must be below the window's 160 rows, and a
    // repeated index keeps the last value given.
    Window w = zeroWindow();
    for (auto [i, v] : rows)
        w[i] = {v, 0, 0};
    return w;
}

TEST(FeatureOnset, FirstRowReachingAQuarterOfTheEarlyMaximum) {
    struct Case {
        const char* name;
        std::vector<double> magnitudes;
        std::size_t expected;
    };
    // The burst lies past the 120 rows that the onset looks at, so they count as all zero and the
    // fallback row 24 is expected, as for an empty list.
    std::vector<double> late(160, 0.0);
    late[130] = 9;
    std::vector<double> quarter(160, 0.0);
    // With a maximum of 8 the limit is 2: row 4 at 1.9 falls short and row 5 is the onset, long
    // before the maximum itself at row 10.
    quarter[4] = 1.9;
    quarter[5] = 2.0; // exactly a quarter of 8 counts
    quarter[10] = 8;
    std::vector<double> first(160, 0.0);
    first[0] = 3;
    const std::vector<Case> cases{
        {"empty", {}, 24},
        {"all zero", std::vector<double>(160, 0.0), 24},
        {"burst only after row 120", late, 24},
        {"equal to a quarter", quarter, 5},
        {"row 0", first, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Features::onset(c.magnitudes), c.expected);
    }
}

// Silence would lead to divisions by zero and logarithms of zero. The expected values show the
// floors that prevent this: directions and the like become 0, the three shares become equal, and
// the logarithms stay finite.
TEST(FeatureExtraction, AllZeroWindowsGiveTheClampedValues) {
    const FeatureVector f = Features::extract(zeroWindow(), zeroWindow());
    ASSERT_EQ(f.size(), Features::count);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(f[i], 0.0) << i;
    for (std::size_t i = 6; i < 9; ++i)
        EXPECT_DOUBLE_EQ(f[i], 1.0 / 3.0) << i;
    EXPECT_EQ(f[16], std::log(1e-6));
    EXPECT_NEAR(f[16], -13.8155, 1e-4);
    // Both parts of the ratio sit at their floors here, 1e-6 over 1e-9, so the feature is ln 1000,
    // about 6.91.
    EXPECT_EQ(f[15], std::log(1e-6 / 1e-9));
    for (double v : f)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(FeatureExtraction, LateBurstFallsBackToTheTriggerRow) {
    // Nothing in the first 120 rows: onset 24, peak search over rows 24 to 87, which are all zero.
    const Window g = magnitudes({{130, 9}, {131, 9}});
    const FeatureVector f = Features::extract(g, zeroWindow());
    // The peak found is 0, so there is no duration to measure, and the template must come out as
    // zeros and not as 0/0.
    EXPECT_EQ(f[kDuration], 0.0);
    for (std::size_t i = kTemplate; i < Features::count; ++i)
        EXPECT_EQ(f[i], 0.0) << i;
}

TEST(FeatureExtraction, EqualPeaksChooseTheEarlierRow) {
    Window g = zeroWindow();
    // Rows 30 and 40 both have magnitude 5, as 3² + 4² = 5². The earlier one wins, and divided by
    // 5 it gives the direction (0, 0.6, 0.8). The accelerometer rows 26 and 35 tie at 2 in the
    // same way; row 26 precedes the onset at 30 but lies within the eight rows allowed.
    g[30] = {0, 3, 4};
    g[40] = {5, 0, 0};
    Window a = zeroWindow();
    a[26] = {0, 0, 2};
    a[35] = {2, 0, 0};
    const FeatureVector f = Features::extract(g, a);
    EXPECT_EQ((std::vector<double>{f[0], f[1], f[2]}), (std::vector<double>{0, 0.6, 0.8}));
    EXPECT_EQ((std::vector<double>{f[9], f[10], f[11]}), (std::vector<double>{0, 0, 1}));
}

TEST(FeatureExtraction, AccelerometerSearchStartsEightRowsBeforeTheOnsetButNotBeforeRowZero) {
    struct Case {
        const char* name;
        std::size_t onsetRow;
        std::vector<std::pair<std::size_t, Vec3>> accel;
        Vec3 expected;
    };
    // The strongest row is the one that tells the start of the search. With onset 5 the start is
    // held at 0, so the 4 in row 0 is found. With onset 20 the 4 in row 2 lies before row 12 and
    // is passed over, leaving the 1 in row 12 to beat the 0.5 in row 30.
    const std::vector<Case> cases{
        {"onset 5 reaches row 0", 5, {{0, {0, 4, 0}}, {20, {1, 0, 0}}}, {0, 1, 0}},
        {"onset 20 starts at row 12", 20, {{2, {0, 4, 0}}, {12, {0, 0, 1}}, {30, {0.5, 0, 0}}}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window g = magnitudes({{c.onsetRow, 10}});
        Window a = zeroWindow();
        for (auto [i, v] : c.accel)
            a[i] = v;
        const FeatureVector f = Features::extract(g, a);
        EXPECT_EQ((Vec3{f[9], f[10], f[11]}), c.expected);
    }
}

TEST(FeatureExtraction, TemplateStartsEightRowsBeforeThePeakAndIsZeroPastTheWindow) {
    // Onset at row 100 (the only value in the first 120 rows), peak at 150: template rows 142 … 158, then zeros.
    Window g = windowOf([](std::size_t i) { return i >= 140 ? Vec3{0.5, 0.25, static_cast<double>(i)} : Vec3{}; });
    g[100] = {0, 0, 100};
    g[150] = {0, 0, 1000};
    const FeatureVector f = Features::extract(g, zeroWindow());
    // The peak row has a single non-zero axis, so its magnitude is exactly 1000, and each template
    // value is the row's value divided by it.
    const double e = 1000;
    for (std::size_t k = 0; k < 16; ++k) {
        // The template takes every fourth row: 142, 146, 150, 154 and 158 for k = 0 to 4. From k =
        // 5 on, row 162 and later lie past the end and give zeros.
        const std::size_t r = 142 + 4 * k;
        SCOPED_TRACE(r);
        const Vec3 expected = r < 160 ? Vec3{g[r][0] / e, g[r][1] / e, g[r][2] / e} : Vec3{0, 0, 0};
        EXPECT_EQ((Vec3{f[kTemplate + 3 * k], f[kTemplate + 3 * k + 1], f[kTemplate + 3 * k + 2]}), expected);
    }

    const Window atThree = magnitudes({{3, 10}, {4, 1}, {7, 5}});
    const FeatureVector g3 = Features::extract(atThree, zeroWindow());
    EXPECT_EQ(g3[kTemplate + 3 * 1], 0.1); // row 4 of a peak at 3: start 0, not −5
}

TEST(FeatureExtraction, DurationStopsAtTheFirstRowBelowAQuarterOfThePeak) {
    Window g = zeroWindow();
    // Rows 30 to 35 hold 8 and then five values equal to the limit of 2, so six rows count. Row 36
    // at 1.9 ends the run, and the 7s after it must not extend it.
    for (std::size_t i = 30; i < 36; ++i)
        g[i] = {i == 30 ? 8.0 : 2.0, 0, 0}; // 2 is exactly a quarter of 8
    g[36] = {1.9, 0, 0};
    for (std::size_t i = 37; i < 60; ++i)
        g[i] = {7, 0, 0};
    // Six rows at 800 per second last 7.5 ms, and division by 50 scales that to 0.15. The
    // comparison is exact, so the expression keeps its steps.
    EXPECT_EQ(Features::extract(g, zeroWindow())[kDuration], 6.0 / 800.0 * 1000.0 / 50.0);

    // Nothing after the peak at row 40 drops below 2.5, so the count runs to the end of the
    // window: 160 − 40 = 120 rows, 150 ms, scaled to 3.
    const Window toEnd = windowOf([](std::size_t i) { return Vec3{i == 40 ? 10.0 : (i > 40 ? 5.0 : 0.0), 0, 0}; });
    EXPECT_EQ(Features::extract(toEnd, zeroWindow())[kDuration], 120.0 / 800.0 * 1000.0 / 50.0);
}

// The direct transform written out, optionally with the bin at 400 Hz in the last band.
std::array<double, 4> literalBands(const Window& g, bool includeNyquist) {
    // Each band starts slightly above zero so that the logarithm of its share stays finite even
    // when no power falls into it.
    std::array<double, 4> b{1e-12, 1e-12, 1e-12, 1e-12};
    const std::size_t n = g.size();
    for (std::size_t l = 0; l <= n / 2; ++l) {
        double c = 0, s = 0;
        for (std::size_t m = 0; m < n; ++m) {
            const double mag = std::sqrt(g[m][0] * g[m][0] + g[m][1] * g[m][1] + g[m][2] * g[m][2]);
            // A Hann window with n − 1 in the denominator, so the weights reach zero at both the
            // first and the last row.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / (n - 1.0));
            const double u = mag * w;
            // The caller compares results with ==, so the order of these factors is part of the
            // expectation: regrouping them can change the last bit.
            const double theta = static_cast<double>(l * m) * (-2.0 * std::numbers::pi) / static_cast<double>(n);
            c += u * std::cos(theta);
            s += u * std::sin(theta);
        }
        // With 160 rows the bins are 5 Hz apart. Bins 0 to 7 fall in the first band, 8 to 15 in
        // the second, 16 to 31 in the third and 32 to 79 in the last; bin 80 is exactly 400 Hz.
        const double f = 800.0 * static_cast<double>(l) / static_cast<double>(n);
        const double p = c * c + s * s;
        if (f < 40)
            b[0] += p;
        else if (f < 80)
            b[1] += p;
        else if (f < 160)
            b[2] += p;
        else if (f < 400 || includeNyquist)
            b[3] += p;
    }
    return b;
}

TEST(FeatureExtraction, SpectrumIsTheDirectTransformWithoutThe400HzBin) {
    // Alternating magnitudes put most of their power near 400 Hz.
    const Window g = windowOf([](std::size_t i) { return Vec3{i % 2 ? 0.0 : 2.0, 0, 0}; });
    const FeatureVector f = Features::extract(g, zeroWindow());
    // The second pass is the control: with the 400 Hz bin added the bands must differ, which shows
    // that this input would reveal the bin if extraction counted it.
    for (bool nyquist : {false, true}) {
        const auto b = literalBands(g, nyquist);
        const double total = b[0] + b[1] + b[2] + b[3];
        const bool equal = f[18] == std::log(b[0] / total) && f[19] == std::log(b[1] / total) &&
                           f[20] == std::log(b[2] / total) && f[21] == std::log(b[3] / total);
        EXPECT_EQ(equal, !nyquist);
    }
}

TEST(FeatureExtraction, WindowsOfAnotherShapeAreNormalisedFirst) {
    StoredRows shortRows;
    // The row count and the column count are both off: 100 rows of two values with one row of
    // four, against 200 rows of three.
    for (int r = 0; r < 100; ++r)
        shortRows.push_back(r == 40 ? std::vector<double>{9, 9, 9, 9} : std::vector<double>{1.0, 2.0});
    StoredRows longRows(200, std::vector<double>{0.5, 0.25, 0.125});
    const FeatureVector f = Features::extract(shortRows, longRows);
    ASSERT_EQ(f.size(), Features::count);
    EXPECT_EQ(f, Features::extract(normalizedWindow(shortRows), normalizedWindow(longRows)));
    const Window shortWindow(10, Vec3{1, 2, 3});
    // An empty window must behave like one full of zeros.
    EXPECT_EQ(Features::extract(shortWindow, Window{}),
              Features::extract(normalizedWindow(storedRows(shortWindow)), zeroWindow()));
    EXPECT_EQ(Features::extract(StoredRows{}, StoredRows{}).size(), Features::count);
}

TEST(FeatureExtraction, NonFiniteValuesNeitherCrashNorChangeTheLength) {
    Window g = magnitudes({{30, 5}});
    g[31] = {std::nan(""), 0, 0};
    g[32] = {INFINITY, 0, 0};
    Window a = zeroWindow();
    a[10] = {-INFINITY, 1, 0};
    // Only the length is promised here. Whether such features may be used is decided by
    // isTrainable, tested below.
    EXPECT_EQ(Features::extract(g, a).size(), Features::count);
}

// `rows` with `value` added at the end of row `r`.
StoredRows withExtraValue(const StoredRows& rows, std::size_t r, double value) {
    StoredRows out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<double> row(rows[i].begin(), rows[i].end());
        if (i == r)
            row.push_back(value);
        out.push_back(row);
    }
    return out;
}

TEST(FeatureTrainable, SamplesWithValuesNoSensorCanProduceDoNotCount) {
    // A stored value beyond twice the reports' fixed-point range (±32768), or features that are not finite.
    struct Case {
        std::string name;
        std::function<void(TapSample&)> change;
        bool trainable;
    };
    // The bound itself is allowed on both sides, and the next double above 65536 is not. 1e155 is
    // finite, but its square exceeds the largest double, about 1.8e308, and becomes infinity. The
    // last case puts the value in an extra column, so a row's values beyond the three axes matter
    // too.
    const std::vector<Case> cases{
        {"a tap as recorded", [](TapSample&) {}, true},
        {"a gyroscope value at the bound", [](TapSample& s) { s.g[30][0] = 65536; }, true},
        {"an accelerometer value at minus the bound", [](TapSample& s) { s.a[3][2] = -65536; }, true},
        {"a gyroscope value past the bound", [](TapSample& s) { s.g[30][0] = std::nextafter(65536.0, 1e9); }, false},
        {"an accelerometer value past minus the bound", [](TapSample& s) { s.a[3][2] = -65537; }, false},
        {"a value whose square overflows", [](TapSample& s) { s.g[30][1] = 1e155; }, false},
        {"not a number", [](TapSample& s) { s.a[0][0] = std::nan(""); }, false},
        {"a value in an extra column", [](TapSample& s) { s.g = withExtraValue(s.g, 5, 1e155); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapSample s;
        s.label = "z0";
        s.g = storedRows(magnitudes({{30, 20}, {31, 12}}));
        s.a = storedRows(magnitudes({{30, 0.02}}));
        c.change(s);
        EXPECT_EQ(Features::isTrainable(s, Features::extract(s.g, s.a)), c.trainable);
    }
    TapSample recorded;
    recorded.g = storedRows(magnitudes({{30, 20}}));
    FeatureVector features = Features::extract(recorded.g, recorded.a);
    EXPECT_TRUE(Features::isTrainable(recorded, features));
    // The stored values are still acceptable, so this refusal comes from the features alone.
    features[16] = -INFINITY;
    EXPECT_FALSE(Features::isTrainable(recorded, features));
    EXPECT_FALSE(Features::isFinite({1, std::nan(""), 3}));
    EXPECT_TRUE(Features::isFinite({}));
}

TEST(FeatureWeights, HandFeaturesCountFullyAndTheTemplateLess) {
    const auto& w = Features::weights();
    for (std::size_t i = 0; i < Features::count; ++i)
        EXPECT_EQ(w[i], i < 22 ? 1.0 : 0.35) << i;
}

} // namespace
} // namespace pelmix
