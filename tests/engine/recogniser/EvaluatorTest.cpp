/*
 * Checks how zone labels map to coarser layouts, how samples are split into folds, and how an
 * evaluation turns feature rows and labels into scores, a best model kind, a confusion matrix and
 * a learning curve. Many of the tests build labels from counts per label and place rows around one
 * centre per label, far enough apart that the expected accuracies are known beforehand. Others
 * place rows by hand to make one model kind win or to expose a held-out row, and the last runs
 * synthetic taps through extraction and augmentation to compare results across thread counts.
 */
#include "engine/recogniser/Evaluator.h"
#include "bench/SyntheticTaps.h"
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Layouts.h"
#include "engine/recogniser/ZoneModel.h"
#include "tests/engine/recogniser/RecogniserTestData.h"

#include <gtest/gtest.h>

#include <mutex>

namespace pelmix {
namespace {

// Keeps the order in which the layouts are offered, so comparing two of these lists checks the
// order as well as the names.
std::vector<std::string> layoutNames(Grid grid) {
    std::vector<std::string> names;
    for (const Layout& l : Layouts::all(grid))
        names.push_back(l.name);
    return names;
}

TEST(LayoutsForGrid, OfferedLayoutsAndTheirClasses) {
    struct Case {
        Grid grid;
        std::vector<std::string> names;
        // Per layout after "Full grid": the class of z0, z1, … in order, "-" for none.
        std::vector<std::vector<std::string>> classes;
    };
    // Zones are numbered along the rows. In 2×3, z4 is row 1, column 1: it belongs to col1 and to
    // B, but to neither left nor right and to no corner, hence the "-" entries.
    const std::vector<Case> cases{
        {{1, 1}, {"Full grid"}, {}},
        {{2, 2}, {"Full grid", "Left / right", "Top / bottom"}, {{"L", "R", "L", "R"}, {"T", "T", "B", "B"}}},
        {{2, 3},
         {"Full grid", "Columns", "Left / right", "Top / bottom", "Corners"},
         {{"col0", "col1", "col2", "col0", "col1", "col2"},
          {"L", "-", "R", "L", "-", "R"},
          {"T", "T", "T", "B", "B", "B"},
          {"q00", "-", "q01", "q10", "-", "q11"}}},
        {{3, 3},
         {"Full grid", "Columns", "Left / right", "Rows", "Top / bottom", "Corners"},
         {{"col0", "col1", "col2", "col0", "col1", "col2", "col0", "col1", "col2"},
          {"L", "-", "R", "L", "-", "R", "L", "-", "R"},
          {"row0", "row0", "row0", "row1", "row1", "row1", "row2", "row2", "row2"},
          {"T", "T", "T", "-", "-", "-", "B", "B", "B"},
          {"q00", "-", "q01", "-", "-", "-", "q10", "-", "q11"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid.title());
        const std::vector<Layout> layouts = Layouts::all(c.grid);
        EXPECT_EQ(layoutNames(c.grid), c.names);
        // Starts at 1 because "Full grid" has no entry in `classes`; layout l is therefore checked
        // against classes[l - 1], which needs one value for each zone of the grid.
        for (std::size_t l = 1; l < layouts.size(); ++l) {
            SCOPED_TRACE(layouts[l].name);
            for (std::int64_t z = 0; z < c.grid.count(); ++z)
                EXPECT_EQ(layouts[l].map(zoneLabel(z)).value_or("-"), c.classes[l - 1][static_cast<std::size_t>(z)])
                    << z;
            // Noise keeps its label in each layout. A label that names no zone has no class in the
            // merged layouts, and only "Full grid" passes it through unchanged.
            EXPECT_EQ(layouts[l].map("noise"), "noise");
            EXPECT_EQ(layouts[l].map("tap"), std::nullopt);
        }
        EXPECT_EQ(layouts[0].map("tap"), "tap");
    }
    // A zone beyond the grid is placed by the same arithmetic: z9 of 2×2 is row 4, column 1.
    EXPECT_EQ(Layouts::all({2, 2})[1].map("z9"), "R");
    // A grid without rows is offered the same layouts as 2×2.
    EXPECT_EQ(layoutNames({0, 3}), layoutNames({2, 2}));
}

// Deals the labels out in rounds, one of each label that still has samples left: {z0: 2, z1: 1}
// gives z0, z1, z0. The first round that adds nothing ends the loop, so empty or all-zero counts
// give an empty list.
std::vector<std::string> labelsWithCounts(const std::vector<std::pair<std::string, int>>& counts) {
    std::vector<std::string> labels;
    for (int k = 0;; ++k) {
        bool any = false;
        for (const auto& [label, n] : counts)
            if (k < n) {
                labels.push_back(label);
                any = true;
            }
        if (!any)
            return labels;
    }
}

TEST(CrossValidationFolds, FoldCountFollowsTheSmallestClassAndSpreadsEveryLabel) {
    struct Case {
        int smallest;
        int expectedFolds;
    };
    // The other labels have 9 and 11 samples, so noise is the smallest class throughout. Its size
    // sets the number of folds up to a limit of five: 7 samples still give 5 folds.
    for (const Case c : {Case{2, 2}, Case{3, 3}, Case{5, 5}, Case{7, 5}}) {
        SCOPED_TRACE(c.smallest);
        const auto labels = labelsWithCounts({{"z0", 9}, {"noise", c.smallest}, {"z1", 11}});
        const auto folds = Evaluator::folds(labels);
        ASSERT_TRUE(folds);
        for (const std::string label : {"z0", "z1", "noise"}) {
            std::vector<int> perFold(static_cast<std::size_t>(c.expectedFolds), 0);
            for (std::size_t i = 0; i < labels.size(); ++i)
                if (labels[i] == label) {
                    // Has to stop the test here, since the fold number is the index into `perFold`
                    // on the next line.
                    ASSERT_LT((*folds)[i], c.expectedFolds);
                    ++perFold[static_cast<std::size_t>((*folds)[i])];
                }
            // Each label must reach every fold, and as evenly as its count allows: 9 samples over
            // 5 folds can only be 2, 2, 2, 2, 1.
            const auto [lo, hi] = std::minmax_element(perFold.begin(), perFold.end());
            EXPECT_GE(*lo, 1) << label;
            EXPECT_LE(*hi - *lo, 1) << label;
        }
    }
    // No split exists for a single label, for a label with only one sample, or for no samples at
    // all.
    EXPECT_EQ(Evaluator::folds(labelsWithCounts({{"z0", 6}})), std::nullopt);
    EXPECT_EQ(Evaluator::folds(labelsWithCounts({{"z0", 6}, {"z1", 1}})), std::nullopt);
    EXPECT_EQ(Evaluator::folds({}), std::nullopt);
}

// Well separated clusters, one axis per label, so every dimension carries signal after standardising.
struct Clusters {
    // X[i] belongs to labels[i]; the two lists have the same length and order.
    FeatureRows X;
    std::vector<std::string> labels;
};

// Centre k is 10 on axis k and 0 elsewhere, so two labels sit at {10, 0} and {0, 10}. Each label
// may appear only once in `counts`: a repeated one would add two entries to `which` for the same
// row and shift all later rows against their labels.
Clusters clusters(const std::vector<std::pair<std::string, int>>& counts, std::uint64_t seed = 1) {
    Clusters c;
    c.labels = labelsWithCounts(counts);
    std::vector<std::vector<double>> centres;
    std::vector<int> which;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        std::vector<double> centre(std::max<std::size_t>(counts.size(), 1), 0.0);
        centre[k] = 10.0;
        centres.push_back(centre);
    }
    for (const std::string& label : c.labels)
        for (std::size_t k = 0; k < counts.size(); ++k)
            if (counts[k].first == label)
                which.push_back(static_cast<int>(k));
    c.X = test::clusteredRows(centres, which, 1.0, seed);
    return c;
}

TEST(CrossValidationFolds, TestRowsAreNeverAugmented) {
    // The last z0 row sits among the z1 rows; only its own copy (equal to it) would make it recognisable.
    const FeatureRows X{{0}, {0.1}, {0.2}, {0.3}, {10}, {10.5}, {10.6}, {10.7}, {10.8}, {10.9}};
    const std::vector<std::string> labels{"z0", "z0", "z0", "z0", "z0", "z1", "z1", "z1", "z1", "z1"};
    std::vector<FeatureRows> augmented(X.size());
    // The copy sits at the index of the row it came from, which is how it can be held out together
    // with that row. Left in the training data, it would be a z0 neighbour at distance 0.
    augmented[4] = {{10}};
    const auto predictions = Evaluator::crossValidate(ModelKind::knn, X, labels, augmented);
    ASSERT_TRUE(predictions);
    EXPECT_EQ((*predictions)[4], "z1");
    // Row 0 is the control: its neighbours at 0.1, 0.2 and 0.3 carry its own label.
    EXPECT_EQ((*predictions)[0], "z0");
}

TEST(LearningCurveSizes, SizesBelowTheSmallestClass) {
    struct Case {
        int smallest;
        std::vector<int> sizes;
    };
    // Sizes stay strictly below the smallest class: with 15 samples the curve ends at 10, and 41
    // is just enough for 40. z1 has 45 rows, so z0 is the one that sets the limit.
    const std::vector<Case> cases{{2, {}}, {3, {2}}, {15, {2, 3, 5, 8, 10}}, {41, {2, 3, 5, 8, 10, 15, 20, 30, 40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smallest);
        const Clusters data = clusters({{"z0", c.smallest}, {"z1", 45}});
        const auto points = Evaluator::learningCurve(ModelKind::centroid, data.X, data.labels);
        std::vector<int> sizes;
        for (const LearningPoint& p : points) {
            sizes.push_back(p.n);
            EXPECT_EQ(p.accuracy, 1.0);
        }
        EXPECT_EQ(sizes, c.sizes);
    }
    const Clusters data = clusters({{"z0", 5}, {"z1", 5}});
    // Five rows per label would allow sizes 2 and 3; the 0 passed last leaves the curve empty.
    EXPECT_TRUE(Evaluator::learningCurve(ModelKind::centroid, data.X, data.labels, {}, 0).empty());
}

TEST(EvaluateReport, WellSeparatedZonesScoreHighWithTheRightShapes) {
    std::vector<std::pair<std::string, int>> counts;
    for (int z = 0; z < 9; ++z)
        counts.emplace_back(zoneLabel(z), 6);
    // Nine zones of 6 and 8 noise samples make the 62 expected below, and ten labels give the
    // 10×10 confusion matrix.
    counts.emplace_back("noise", 8);
    const Clusters data = clusters(counts);
    const ModelReport report = Evaluator::evaluate(data.X, data.labels, {3, 3});
    EXPECT_EQ(report.sampleCount, 62);
    EXPECT_EQ(report.grid, (Grid{3, 3}));
    EXPECT_EQ(report.labels, (std::vector<std::string>{"z0", "z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8", "noise"}));
    EXPECT_EQ(report.layouts, layoutNames({3, 3}));
    ASSERT_EQ(report.scores.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(report.scores[k].kind, allModelKinds[k]);
        // A layout without a score counts as 0 here, so a missing entry fails the check too.
        for (const std::string& layout : report.layouts)
            EXPECT_GE(report.accuracy(allModelKinds[k], layout).value_or(0), 0.9) << layout;
    }
    EXPECT_EQ(report.best, ModelKind::logreg); // every kind is perfect: the tie keeps the first
    ASSERT_TRUE(report.confusion);
    ASSERT_EQ(report.confusion->size(), 10u);
    std::int64_t total = 0;
    for (const auto& row : *report.confusion) {
        ASSERT_EQ(row.size(), 10u);
        for (auto v : row)
            total += v;
    }
    // Each sample is counted exactly once in the matrix.
    EXPECT_EQ(total, 62);
    EXPECT_EQ(report.learning.size(), 3u); // 2, 3 and 5 taps per zone
    EXPECT_EQ(report.accuracy(ModelKind::knn, "Diagonal"), std::nullopt);
    EXPECT_EQ(report, report);
    // Two evaluations of the same data are not equal as whole reports, so a test that compares
    // results has to compare the single fields.
    const ModelReport later = Evaluator::evaluate(data.X, data.labels, {3, 3});
    EXPECT_NE(later, report);
}

TEST(EvaluateReport, ACancelledEvaluationFitsNothingMore) {
    std::vector<std::pair<std::string, int>> counts;
    for (int z = 0; z < 4; ++z)
        counts.emplace_back(zoneLabel(z), 6);
    const Clusters data = clusters(counts);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        // With `true` the cancellation is already set before the evaluation starts; the `false`
        // pass shows that the same data otherwise scores 1.0.
        const Evaluator::Cancellation cancellation(cancel);
        const ModelReport report = Evaluator::evaluate(data.X, data.labels, {2, 2}, {}, 2, &cancellation);
        // Well-separated zones: every fit that ran predicts its fold right; a fit that was skipped predicts nothing.
        for (const ModelScore& score : report.scores)
            for (const auto& [layout, accuracy] : score.accuracy)
                EXPECT_EQ(accuracy, cancel ? 0.0 : 1.0) << layout;
        // The curve keeps its points even when cancelled; they just have accuracy 0.
        ASSERT_FALSE(report.learning.empty());
        for (const LearningPoint& point : report.learning)
            EXPECT_EQ(point.accuracy > 0, !cancel) << point.n;
    }
}

TEST(EvaluateReport, ALaterKindIsBestOnlyWhenStrictlyBetter) {
    // Each zone lies in two opposite corners of a square: no line or centroid separates them, their neighbours do.
    std::vector<int> corner;
    for (int i = 0; i < 20; ++i)
        corner.push_back(i % 4);
    const FeatureRows X = test::clusteredRows({{0, 0}, {10, 10}, {0, 10}, {10, 0}}, corner, 1.0, 3);
    std::vector<std::string> labels;
    // Corners 0 and 1, {0, 0} and {10, 10}, form z0; the other two form z1. Both zones therefore
    // average about {5, 5}. Each corner gets 5 of the 20 rows, so each zone has 10.
    for (int c : corner)
        labels.push_back(c < 2 ? "z0" : "z1");
    // A task alongside the evaluation gets the best kind, on one thread and on several.
    for (unsigned threads : {1u, 3u}) {
        std::vector<ModelKind> given;
        std::mutex mutex;
        // The tasks may run on different threads, so the lock guards `given`. Two tasks are
        // passed, and each must be called once with the winning kind.
        const std::function<void(ModelKind)> task = [&](ModelKind kind) {
            const std::lock_guard lock(mutex);
            given.push_back(kind);
        };
        const ModelReport report = Evaluator::evaluate(X, labels, {2, 2}, {}, threads, nullptr, nullptr, {task, task});
        EXPECT_EQ(report.best, ModelKind::knn);
        EXPECT_EQ(given, (std::vector<ModelKind>{ModelKind::knn, ModelKind::knn})) << threads;
    }
    const ModelReport report = Evaluator::evaluate(X, labels, {2, 2});
    ASSERT_EQ(report.accuracy(ModelKind::knn, Layouts::full), 1.0);
    // Here a missing score counts as 1, so that it fails the "less than" check instead of passing
    // it.
    EXPECT_LT(report.accuracy(ModelKind::logreg, Layouts::full).value_or(1), 1.0);
    EXPECT_LT(report.accuracy(ModelKind::centroid, Layouts::full).value_or(1), 1.0);
    EXPECT_EQ(report.best, ModelKind::knn);
    ASSERT_TRUE(report.confusion);
    // All rows lie on the diagonal, which matches the score of knn and not that of the two weaker
    // kinds: the matrix describes the best kind.
    EXPECT_EQ(*report.confusion, (std::vector<std::vector<std::int64_t>>{{10, 0}, {0, 10}}));
}

TEST(EvaluateReport, DegenerateInputsGiveEmptyResults) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> counts;
        std::vector<std::string> scoredLayouts;
    };
    // In the last case, on 2×2, "Left / right" has 1 + 4 = 5 samples on the left and 8 on the
    // right, and "Top / bottom" has 5 and 8 likewise, enough to split both.
    const std::vector<Case> cases{
        {"no samples", {}, {}},
        {"a single label", {{"z0", 6}}, {}},
        {"only noise", {{"noise", 6}}, {}},
        {"one sample per label", {{"z0", 1}, {"z1", 1}, {"noise", 1}}, {}},
        // z0 has one sample: "Full grid" cannot be evaluated, the halves that merge z0 with z2 or z1 can.
        {"a zone with one sample", {{"z0", 1}, {"z1", 4}, {"z2", 4}, {"z3", 4}}, {"Left / right", "Top / bottom"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clusters data = clusters(c.counts);
        const ModelReport report = Evaluator::evaluate(data.X, data.labels, {2, 2});
        for (const ModelScore& score : report.scores) {
            std::vector<std::string> scored;
            for (const auto& [layout, accuracy] : score.accuracy)
                scored.push_back(layout);
            EXPECT_EQ(scored, c.scoredLayouts);
        }
        EXPECT_EQ(report.best, ModelKind::logreg);
        // This holds for the last case as well: scores for the halves alone give neither a
        // confusion matrix nor a learning curve.
        EXPECT_EQ(report.confusion, std::nullopt);
        EXPECT_TRUE(report.learning.empty());
    }
}

TEST(EvaluateReport, LabelsInZoneOrderWithNoiseLast) {
    // Zones are ordered by number, not as text, which would put z10 before z2.
    const Clusters data = clusters({{"noise", 3}, {"z10", 3}, {"z2", 3}, {"z0", 3}});
    EXPECT_EQ(Evaluator::evaluate(data.X, data.labels, {4, 4}).labels,
              (std::vector<std::string>{"z0", "z2", "z10", "noise"}));
}

TEST(EvaluateReport, SameSamplesGiveBitEqualResultsWhateverTheThreads) {
    const Dataset d = synthetic::dataset({2, 2}, 4, 4);
    FeatureRows X;
    std::vector<std::string> labels;
    std::vector<FeatureRows> augmented;
    for (const TapSample& s : d.samples) {
        X.push_back(Features::extract(s.g, s.a));
        labels.push_back(s.label);
        augmented.push_back(Augment::variants(s));
    }
    const ModelReport one = Evaluator::evaluate(X, labels, d.grid, augmented, 1);
    // A fit alongside, as the evaluation tool runs the final one, changes nothing of the report.
    std::optional<ZoneModel> model;
    // Captures by reference, so the lists and `model` must outlive the evaluation that calls it.
    // `model` is read only after evaluate has returned.
    const std::function<void(ModelKind)> fit = [&](ModelKind kind) { model.emplace(kind, X, labels, augmented); };
    const ModelReport four = Evaluator::evaluate(X, labels, d.grid, augmented, 4, nullptr, nullptr, {fit});
    EXPECT_EQ(one.scores, four.scores);
    EXPECT_EQ(one.best, four.best);
    EXPECT_EQ(one.confusion, four.confusion);
    EXPECT_EQ(one.learning, four.learning);
    // Two empty curves would also compare equal; this makes sure there was something to compare.
    EXPECT_FALSE(one.learning.empty());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->kind, one.best);
    // The learning curve within the evaluation is the one learningCurve gives alone.
    EXPECT_EQ(one.learning, Evaluator::learningCurve(one.best, X, labels, augmented, 4, 2));
    // Cross-validation on its own must also give each row the same prediction on one thread and on
    // three.
    EXPECT_EQ(Evaluator::crossValidate(ModelKind::logreg, X, labels, augmented, 1),
              Evaluator::crossValidate(ModelKind::logreg, X, labels, augmented, 3));
}

} // namespace
} // namespace pelmix
