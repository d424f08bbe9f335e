// Inputs the callers never produce in practice: each gives an empty or normalised result, never a crash (the
// test build runs with the address and undefined-behaviour sanitizers).
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Evaluator.h"
#include "engine/recogniser/ZoneModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

TapSample sampleWith(std::int64_t id, std::string label, StoredRows g, StoredRows a) {
    TapSample s;
    s.id = id;
    s.label = std::move(label);
    s.g = std::move(g);
    s.a = std::move(a);
    return s;
}

TEST(RecogniserDegenerateInput, EmptyAndMisshapenWindowsAreNormalised) {
    // The three cases go wrong in different ways: no rows at all, rows without values beside 500
    // rows of 7 values, and 159 one-value rows beside a single row of 4.
    const std::vector<TapSample> samples{
        sampleWith(1, "z0", {}, {}),
        sampleWith(2, "z0", StoredRows(3, std::vector<double>{}), StoredRows(500, std::vector<double>(7, 1.0))),
        sampleWith(3, "z1", StoredRows(159, std::vector<double>{1.0}), {{2.0, 2.0, 2.0, 2.0}}),
    };
    for (const TapSample& s : samples) {
        SCOPED_TRACE(s.id);
        const FeatureRows copies = Augment::variants(s);
        ASSERT_EQ(copies.size(), 4u);
        for (const FeatureVector& c : copies)
            EXPECT_EQ(c.size(), Features::count);
        // Extraction has to give the same vector for the raw and the normalised window. The
        // comparison is exact and a NaN never equals itself, so it also requires features free of
        // NaN here.
        EXPECT_EQ(Features::extract(s.g, s.a), Features::extract(normalizedWindow(s.g), normalizedWindow(s.a)));
    }
    EXPECT_TRUE(Augment::variants(samples[0], 0).empty());
    EXPECT_TRUE(Augment::variants(samples[0], -3).empty());
}

// Row `r` of three values takes `values`.
void setRow(StoredRows& rows, std::size_t r, std::initializer_list<double> values) {
    // Writes over existing elements and never grows the row: `r` must be a valid index and the row
    // at least as long as `values`.
    std::copy(values.begin(), values.end(), rows[r].begin());
}

TEST(RecogniserDegenerateInput, NonFiniteValuesRunThroughTrainingAndPrediction) {
    StoredRows g(160, std::vector<double>{0, 0, 0});
    setRow(g, 30, {1e300, -1e300, 1e300}); // squares overflow to infinity
    setRow(g, 31, {NAN, 0, 0});
    FeatureRows X;
    std::vector<std::string> labels;
    std::vector<FeatureRows> augmented;
    for (std::int64_t i = 0; i < 6; ++i) {
        StoredRows gi = g;
        // One value differs per sample, so the six windows are not identical; labels alternate,
        // giving three noise and three z1 samples.
        setRow(gi, 40, {static_cast<double>(i), 1, 2});
        const TapSample s = sampleWith(i, i % 2 ? "z1" : "noise", gi, {});
        X.push_back(Features::extract(s.g, s.a));
        labels.push_back(s.label);
        augmented.push_back(Augment::variants(s, 1));
    }
    // Puts an infinity straight into a feature vector, so training meets one whatever extraction
    // made of the windows above.
    X[2][5] = INFINITY;
    for (ModelKind kind : allModelKinds) {
        SCOPED_TRACE(std::string(modelKindID(kind)));
        const ZoneModel model(kind, X, labels, augmented);
        // X[0] is itself a training row, yet its prediction must come back rejected.
        EXPECT_EQ(model.predict(X[0]).rejected, "Unfamiliar tap");
        EXPECT_EQ(fitPredict(kind, X, labels, {X[1], FeatureVector{}}, augmented).size(), 2u);
    }
    const ModelReport report = Evaluator::evaluate(X, labels, {2, 2}, augmented);
    EXPECT_EQ(report.sampleCount, 6);
    EXPECT_EQ(report.labels, (std::vector<std::string>{"z1", "noise"}));
}

TEST(RecogniserDegenerateInput, MismatchedListsAndShortRowsStayInBounds) {
    // More vectors than labels, a short row, a row longer than the first, augmented lists for missing rows.
    const FeatureRows X{{0, 0, 0}, {1}, {5, 5, 5, 5}, {6, 6, 6}, {0.5, 0, 0}};
    const std::vector<std::string> labels{"z0", "z0", "z1", "z1"};
    // Lists pair with rows by index. Only rows 0 to 3 have labels, so lists 4 and 5 add nothing;
    // lists 1 and 2 add one copy each, and 4 rows + 2 copies make the 6 expected in Z.
    const std::vector<FeatureRows> augmented{{}, {{0.1}}, {{5.5, 5, 5}}, {}, {{9, 9}}, {{9}}};
    for (ModelKind kind : allModelKinds) {
        SCOPED_TRACE(std::string(modelKindID(kind)));
        const ZoneModel model(kind, X, labels, augmented);
        EXPECT_EQ(model.classes, (std::vector<std::string>{"z0", "z1"}));
        EXPECT_EQ(model.Z.size(), 6u);
        EXPECT_EQ(model.predict({5.2, 5, 5, 5, 5, 5, 5}).label, "z1");
        // An empty query must still be named; both class names have two characters, so the length
        // check accepts either.
        EXPECT_EQ(model.predict({}).label.size(), 2u);
        EXPECT_EQ(fitPredict(kind, X, labels, {{6, 6, 6}}, augmented), std::vector<std::string>{"z1"});
    }
    // Rows without any value: every kind still trains and names one of the labels.
    const FeatureRows empty(4, FeatureVector{});
    const std::vector<std::string> two{"z0", "z1", "z0", "z1"};
    for (ModelKind kind : allModelKinds) {
        SCOPED_TRACE(std::string(modelKindID(kind)));
        EXPECT_EQ(fitPredict(kind, empty, two, {{}}).size(), 1u);
        EXPECT_EQ(ZoneModel(kind, empty, two).predict({}).label, "z0");
    }
    const SoftmaxRegression none(FeatureRows{{1, 2}}, {0}, 0);
    EXPECT_TRUE(none.probabilities({1, 2}).empty());
    const NearestNeighbours knn(FeatureRows{{1, 2}}, {7}, 2); // a class index outside the classes
    // Class 7 lies outside the two classes: a query on the stored row gives zero for both, one at
    // distance 2 an even split.
    EXPECT_EQ(knn.probabilities({1, 2}), (std::vector<double>{0, 0}));
    EXPECT_EQ(knn.probabilities({3, 2}), (std::vector<double>{0.5, 0.5}));
}

} // namespace
} // namespace pelmix
