/*
 * Trains small models on rows with a single feature and checks what they store and predict. A
 * model standardises the given rows together with their copies, derives a radius for each class
 * from the given rows, and uses it to turn a distance into a novelty. A prediction is rejected
 * when the label is noise, when the novelty exceeds the factor passed in, or when no usable answer
 * exists. The stored rows keep the given order with the copies after them, which the index-based
 * checks rely on.
 */
#include "engine/recogniser/ZoneModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

// Rows on one axis, so standardised distances are plain multiples of the spacing.
FeatureRows line(const std::vector<double>& xs) {
    FeatureRows rows;
    for (double x : xs)
        rows.push_back({x});
    return rows;
}

TEST(ZoneModelRadius, FewerThanThreeRowsOrIdenticalRowsAreNeverUnfamiliar) {
    struct Case {
        const char* name;
        std::vector<double> z0;
        bool finite;
    };
    const std::vector<Case> cases{
        {"one row", {0}, false},
        {"two rows", {0, 1}, false},
        {"three identical rows", {2, 2, 2}, false},
        {"three rows", {0, 1, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xs = c.z0;
        std::vector<std::string> labels(xs.size(), "z0");
        // The second class always has three distinct rows, so only the first class's radius is in
        // question.
        for (double x : {100.0, 101.0, 103.0}) {
            xs.push_back(x);
            labels.push_back("z1");
        }
        const ZoneModel model(ModelKind::centroid, line(xs), labels);
        EXPECT_EQ(std::isfinite(model.radius[0]), c.finite);
        if (!c.finite) {
            // 40 past the first z0 row is far outside the class but still nearer to its centre
            // than to z1's, at about 101.3. The label is therefore z0, and only the novelty could
            // reject it.
            const Prediction p = model.predict({c.z0[0] + 40}, 2.0);
            EXPECT_EQ(p.label, "z0");
            EXPECT_EQ(p.novelty, 0.0);
            EXPECT_EQ(p.rejected, std::nullopt);
        }
    }
}

TEST(ZoneModelRadius, NinetyFifthPercentileOfNearestNeighbourDistances) {
    // Nearest-neighbour distances (raw) 1, 1, 2 → sorted a = 1, b = 1, c = 2; radius b + 0.9·(c − b).
    const ZoneModel model(ModelKind::centroid, line({0, 1, 3, 50, 51, 52}), {"z0", "z0", "z0", "z1", "z1", "z1"});
    // Standardising shifts and divides, so the distance between raw 0 and 1 is the unit for all
    // raw distances.
    const double unit = model.Z[1][0] - model.Z[0][0];
    EXPECT_NEAR(model.radius[0], unit + 0.9 * (2 * unit - unit), 1e-12);
    // The input need not be sorted. For three values the 95th percentile lies at position 0.95 · 2
    // = 1.9, so it is 1 + 0.9 · (2 − 1).
    EXPECT_DOUBLE_EQ(percentile({2, 1, 1}, 95), 1.9);
    EXPECT_EQ(percentile({5}, 95), 5.0);
    EXPECT_TRUE(std::isnan(percentile({}, 50)));
}

TEST(ZoneModelPredict, NoiseIsAlwaysRejectedAndNoveltyEqualToTheFactorIsNot) {
    const ZoneModel model(ModelKind::knn, line({0, 1, 3, 50, 51, 53}), {"z0", "z0", "z0", "noise", "noise", "noise"});
    // The query sits on a training row, so its novelty is 0 and the label alone causes the
    // rejection.
    const Prediction bump = model.predict({51});
    EXPECT_EQ(bump.label, "noise");
    EXPECT_EQ(bump.confidence, 1.0);
    EXPECT_EQ(bump.novelty, 0.0);
    EXPECT_EQ(bump.rejected, "Looks like a bump, not a tap");

    const Prediction far = model.predict({-20});
    ASSERT_EQ(far.label, "z0");
    EXPECT_GT(far.novelty, 0);
    // Passing the tap's own novelty as the factor tests equality, and the next smaller double is
    // the closest factor that must reject it.
    EXPECT_EQ(model.predict({-20}, far.novelty).rejected, std::nullopt);
    EXPECT_EQ(model.predict({-20}, std::nextafter(far.novelty, 0.0)).rejected, "Unfamiliar tap");
}

TEST(ZoneModelPredict, ClassIndicesFollowByteOrderAndCopiesCountForDistanceOnly) {
    const std::vector<std::string> labels{"z1", "z0", "noise", "z1", "z0", "noise", "z1", "z0", "noise"};
    // The third argument holds one list of copies per given row. The copy at 6 belongs to row 0
    // and so to z1, while the tenth list has no label to go with.
    const ZoneModel model(ModelKind::knn, line({10, 0, 20, 11, 1, 21, 13, 3, 23}), labels,
                          {{{6}}, {}, {}, {}, {}, {}, {}, {}, {}, {{99}}});
    EXPECT_EQ(model.classes, (std::vector<std::string>{"noise", "z0", "z1"}));
    EXPECT_EQ(model.y, (std::vector<int>{2, 1, 0, 2, 1, 0, 2, 1, 0, 2}));
    ASSERT_EQ(model.Z.size(), 10u); // the list past the number of labels is ignored
    // z1's given rows 10, 11, 13 have nearest-neighbour distances 1, 1, 2; the copy at 6 does not count.
    const double unit = model.Z[3][0] - model.Z[0][0];
    // If the copy counted, its distance of 4 would join 1, 1 and 2, and the percentile would be
    // 3.7 units.
    EXPECT_NEAR(model.radius[2], 1.9 * unit, 1e-12);
    const Prediction onCopy = model.predict({6});
    EXPECT_EQ(onCopy.label, "z1");
    // Novelty 0 shows that the copy does count as a neighbour, as the nearest given row of z1 is 4
    // away.
    EXPECT_EQ(onCopy.novelty, 0.0);
}

TEST(ZoneModelScaler, FittedOnTheGivenRowsAndTheirCopies) {
    // Rows 0, 2, 10, 12 with copies 4 and 20: the mean of all six is 8, their squared deviations sum to 280.
    const ZoneModel model(ModelKind::centroid, line({0, 2, 10, 12}), {"z0", "z0", "z1", "z1"}, {{{4}}, {}, {{20}}});
    ASSERT_EQ(model.scaler.mean.size(), 1u);
    EXPECT_DOUBLE_EQ(model.scaler.mean[0], 8.0);
    EXPECT_DOUBLE_EQ(model.scaler.scale[0], std::sqrt(280.0 / 6));
    ASSERT_EQ(model.Z.size(), 6u);
    EXPECT_DOUBLE_EQ(model.Z[4][0], (4 - 8) / std::sqrt(280.0 / 6));
}

TEST(ZoneModelPredict, ATapWhoseFeaturesAreNotFiniteIsUnfamiliar) {
    for (ModelKind kind : allModelKinds) {
        SCOPED_TRACE(std::string(modelKindID(kind)));
        const ZoneModel model(kind, line({0, 1, 3, 50, 51, 53}), {"z0", "z0", "z0", "z1", "z1", "z1"});
        // A finite tap is labelled normally by the same model, so the refusals below come from the
        // value alone.
        EXPECT_EQ(model.predict({1}).label, "z0");
        for (double value : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
            SCOPED_TRACE(value);
            const Prediction p = model.predict({value});
            EXPECT_EQ(p.label, "");
            EXPECT_EQ(p.confidence, 0.0);
            EXPECT_EQ(p.novelty, 0.0);
            EXPECT_EQ(p.rejected, "Unfamiliar tap");
        }
    }
}

TEST(ZoneModelPredict, EmptyModelRejectsEverything) {
    // With no rows there are no classes and no columns, yet a query of any length must be
    // answered.
    const ZoneModel model(ModelKind::logreg, {}, {});
    const Prediction p = model.predict({1, 2, 3});
    EXPECT_EQ(p.label, "");
    EXPECT_EQ(p.rejected, "Unfamiliar tap");
}

} // namespace
} // namespace pelmix
