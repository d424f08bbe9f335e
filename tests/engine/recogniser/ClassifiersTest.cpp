#include "engine/recogniser/Classifiers.h"
#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/RowLanesTrainer.h"
#include "engine/recogniser/SoftmaxTrainer.h"
#include "engine/recogniser/Standardizer.h"
#include "tests/engine/recogniser/RecogniserTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>

namespace pelmix {
namespace {

TEST(ModelKindNames, RawNamesAndTitles) {
    EXPECT_EQ(modelKindFromID("logreg"), ModelKind::logreg);
    EXPECT_EQ(modelKindFromID("knn"), ModelKind::knn);
    EXPECT_EQ(modelKindFromID("centroid"), ModelKind::centroid);
    for (const char* other : {"auto", "", "LogReg", "knn "})
        EXPECT_EQ(modelKindFromID(other), std::nullopt) << other;
    EXPECT_EQ(modelKindTitle(ModelKind::logreg), "Logistic regression");
    EXPECT_EQ(modelKindTitle(ModelKind::knn), "Nearest neighbours");
    EXPECT_EQ(modelKindTitle(ModelKind::centroid), "Nearest centroid");
}

TEST(StandardizerFit, ConstantFeatureKeepsScaleOneAndTemplateIsWeighted) {
    FeatureRows rows(3, FeatureVector(72, 5.0));
    for (std::size_t i = 0; i < 3; ++i) {
        rows[i][0] = static_cast<double>(i); // mean 1, population sd sqrt(2/3)
        rows[i][30] = 2.0 * static_cast<double>(i);
        rows[i][71] = static_cast<double>(i);
    }
    const Standardizer s(rows);
    EXPECT_EQ(s.scale[1], 1.0);
    EXPECT_EQ(s.mean[1], 5.0);
    FeatureVector x(72, 7.0);
    x[0] = 3;
    x[30] = 6;
    x[71] = 3;
    const FeatureVector z = s.transform(x);
    EXPECT_EQ(z[1], 2.0); // w·(x − mean) without a division by zero
    EXPECT_EQ(z[0], 2.0 / std::sqrt(2.0 / 3.0));
    EXPECT_EQ(z[30], (0.35 * 4.0) / std::sqrt(8.0 / 3.0));
    EXPECT_EQ(z[71], 2.0 / std::sqrt(2.0 / 3.0)); // past the 70th: weight 1.0
    EXPECT_TRUE(Standardizer(FeatureRows{}).transform(FeatureVector{}).empty());
    EXPECT_TRUE(Standardizer(FeatureRows{FeatureVector{}}).mean.empty());
}

// Logistic regression written out as plainly as possible, to check the lane-parallel trainer bit for bit.
void literalSoftmax(const FeatureRows& Z, const std::vector<int>& y, int C, int T, std::vector<std::vector<double>>& W,
                    std::vector<double>& b) {
    const std::size_t N = Z.size(), d = Z[0].size();
    W.assign(C, std::vector<double>(d, 0.0));
    b.assign(C, 0.0);
    auto mW = W, vW = W;
    std::vector<double> mb(C, 0.0), vb(C, 0.0);
    const double invN = 1.0 / static_cast<double>(N);
    const double lambda = N < 2 ? 1.0 : invN;
    for (int t = 1; t <= T; ++t) {
        std::vector<std::vector<double>> gW(C, std::vector<double>(d, 0.0));
        std::vector<double> gb(C, 0.0);
        for (std::size_t i = 0; i < N; ++i) {
            std::vector<double> s(C);
            for (int c = 0; c < C; ++c) {
                s[c] = b[c];
                for (std::size_t j = 0; j < d; ++j)
                    s[c] += W[c][j] * Z[i][j];
            }
            double h = s[0];
            for (int c = 1; c < C; ++c)
                if (s[c] > h)
                    h = s[c];
            std::vector<double> e(C);
            double S = 0;
            for (int c = 0; c < C; ++c) {
                e[c] = std::exp(s[c] - h);
                S += e[c];
            }
            for (int c = 0; c < C; ++c) {
                double g = e[c] / S;
                if (c == y[i])
                    g -= 1;
                if (g == 0)
                    continue;
                gb[c] += g;
                for (std::size_t j = 0; j < d; ++j)
                    gW[c][j] += g * Z[i][j];
            }
        }
        const double B1 = std::pow(0.9, t), B2 = std::pow(0.999, t);
        for (int c = 0; c < C; ++c) {
            for (std::size_t j = 0; j < d; ++j) {
                const double grad = invN * gW[c][j] + lambda * W[c][j];
                mW[c][j] = grad * (1 - 0.9) + mW[c][j] * 0.9;
                vW[c][j] = grad * (grad * (1 - 0.999)) + vW[c][j] * 0.999;
                W[c][j] += ((mW[c][j] / (1 - B1)) * (-0.05)) / (std::sqrt(vW[c][j] / (1 - B2)) + 1e-8);
            }
            const double grad = invN * gb[c];
            mb[c] = grad * (1 - 0.9) + mb[c] * 0.9;
            vb[c] = grad * (grad * (1 - 0.999)) + vb[c] * 0.999;
            b[c] += ((mb[c] / (1 - B1)) * (-0.05)) / (std::sqrt(vb[c] / (1 - B2)) + 1e-8);
        }
    }
}

struct TrainingCase {
    int classes;
    std::size_t rows;
    std::size_t features;
    double spread = 2;   // values in ±spread; hundreds give logits far enough apart for exp's slow path
    bool ragged = false; // some rows shorter than the first, and labels outside the classes
};

// Generated rows and labels; a ragged case has rows that stop early (they read 0 past their end) and labels that
// match no class.
void generate(const TrainingCase& t, FeatureRows& Z, FeatureRows& padded, std::vector<int>& y) {
    SplitMix64 rng(static_cast<std::uint64_t>(t.classes) * 1000 + t.rows * 10 + t.features);
    Z.assign(t.rows, FeatureVector(t.features));
    y.assign(t.rows, 0);
    for (std::size_t i = 0; i < t.rows; ++i) {
        for (double& v : Z[i])
            v = rng.uniform(-t.spread, t.spread);
        y[i] = static_cast<int>(rng.below(static_cast<std::uint64_t>(t.classes)));
        if (t.ragged && i > 0 && i % 5 == 0)
            Z[i].resize(rng.below(t.features + 1));
        if (t.ragged && i % 7 == 3)
            y[i] = i % 2 ? -1 : t.classes;
    }
    padded = Z;
    for (FeatureVector& row : padded)
        row.resize(t.features, 0.0);
}

TEST(SoftmaxRegressionTraining, BothTrainersMatchTheWrittenOutAlgorithmBitForBit) {
    // Class counts from 2 to 37 (one lane group and more, chunks of every size), row counts that are not a
    // multiple of the lane width or of a pass, and that span several tiles of rows, feature counts with and
    // without room for the bias column.
    const TrainingCase cases[] = {{1, 7, 9},          {2, 1, 9},        {2, 23, 8},      {3, 7, 9},
                                  {4, 23, 9},         {5, 23, 8},       {6, 70, 9},      {7, 9, 12},
                                  {9, 23, 9},         {10, 71, 9},      {10, 23, 0},     {11, 5, 9},
                                  {12, 23, 16},       {13, 23, 9},      {16, 13, 9},     {23, 23, 9},
                                  {37, 41, 9},        {10, 30, 9, 300}, {4, 30, 6, 400}, {10, 33, 9, 2, true},
                                  {3, 19, 8, 2, true}, {10, 300, 9},    {3, 257, 8},     {5, 390, 7, 2, true}};
    const bool rowLanes = rowLanesTrainerRuns();
#if (defined(__x86_64__) || defined(__aarch64__)) && defined(__GLIBC__)
    EXPECT_TRUE(rowLanes) << "the vector exponential should match glibc's exp on x86-64 and aarch64";
#endif
    for (const TrainingCase& t : cases) {
        SCOPED_TRACE(testing::Message() << t.classes << " classes, " << t.rows << " rows, " << t.features
                                        << " features, spread " << t.spread << (t.ragged ? ", ragged" : ""));
        FeatureRows Z, padded;
        std::vector<int> y;
        generate(t, Z, padded, y);
        std::vector<std::vector<double>> W, expectedW;
        std::vector<double> b, expectedB;
        literalSoftmax(padded, y, t.classes, 40, expectedW, expectedB);
        trainSoftmax(SoftmaxTrainer::classLanes, Z, y, t.classes, 40, W, b);
        EXPECT_EQ(W, expectedW) << "classes in lanes";
        EXPECT_EQ(b, expectedB) << "classes in lanes";
        // The width the fastest trainer takes (0), and every other width this processor runs for the matching
        // exponential (two, four, eight rows side by side), with the rows held twice and held once.
        for (std::size_t lanes : {0, 2, 4, 8})
            for (RowsHeld held : {RowsHeld::bySize, RowsHeld::once, RowsHeld::twice})
                if (rowLanes && (trainSoftmaxRowLanes(Z, y, t.classes, 40, W, b, lanes, held) || lanes == 0)) {
                    const int heldCase = static_cast<int>(held);
                    EXPECT_EQ(W, expectedW) << "rows in lanes, " << lanes << ", held " << heldCase;
                    EXPECT_EQ(b, expectedB) << "rows in lanes, " << lanes << ", held " << heldCase;
                }
    }
}

// A fit checks its thread's cancellation before every optimiser step: once cancelled it takes no step more (the
// weights stay where they start), and a cancellation never set leaves the weights bit for bit as without one.
TEST(SoftmaxRegressionTraining, ACancelledFitStopsBeforeItsNextStep) {
    const TrainingCase t{4, 23, 9};
    FeatureRows Z, padded;
    std::vector<int> y;
    generate(t, Z, padded, y);
    std::vector<std::vector<double>> expectedW, W;
    std::vector<double> expectedB, b;
    literalSoftmax(padded, y, t.classes, 40, expectedW, expectedB);
    const std::vector<std::vector<double>> untrained(4, std::vector<double>(Z[0].size(), 0.0));
    const std::function<void()> trainers[] = {
        [&] { trainSoftmax(SoftmaxTrainer::classLanes, Z, y, t.classes, 40, W, b); },
        [&] {
            if (!trainSoftmaxRowLanes(Z, y, t.classes, 40, W, b))
                trainSoftmax(SoftmaxTrainer::classLanes, Z, y, t.classes, 40, W, b);
        },
    };
    for (const auto& train : trainers)
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(cancel);
            const std::atomic<bool> cancelled(cancel);
            const FitCancellationScope scope(&cancelled);
            train();
            EXPECT_EQ(W, cancel ? untrained : expectedW);
            EXPECT_EQ(b, cancel ? std::vector<double>(4, 0.0) : expectedB);
        }
}

TEST(SoftmaxRegressionTraining, SeparatesTwoClassesAndHandlesNoRows) {
    const FeatureRows Z{{-1, 0}, {-2, 0.5}, {1, 0}, {2, -0.5}};
    const SoftmaxRegression model(Z, {0, 0, 1, 1}, 2);
    EXPECT_GT(model.probabilities({-1.5, 0})[0], 0.8);
    EXPECT_GT(model.probabilities({1.5, 0})[1], 0.8);
    const SoftmaxRegression empty(FeatureRows{}, {}, 3);
    const auto p = empty.probabilities({1, 2});
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], 1.0 / 3.0);
}

TEST(NearestNeighboursVote, ExactMatchWinsOutright) {
    const NearestNeighbours knn({{0, 0}, {0.1, 0}, {0.1, 0.1}, {5, 5}}, {1, 0, 0, 2}, 3);
    EXPECT_EQ(knn.probabilities({0, 0}), (std::vector<double>{0, 1, 0}));
}

TEST(NearestNeighboursVote, EqualDistancesKeepTrainingOrderAtTheThirdNeighbour) {
    // Rows 1, 2 and 3 all lie at distance 2; the first two of them vote with the nearest.
    const NearestNeighbours knn({{1, 0}, {0, 2}, {2, 0}, {0, -2}}, {0, 1, 1, 2}, 3);
    const auto p = knn.probabilities({0, 0});
    const double total = 1.0 + 0.5 + 0.5;
    EXPECT_EQ(p, (std::vector<double>{1.0 / total, 1.0 / total, 0.0}));
    const NearestNeighbours swapped({{1, 0}, {0, -2}, {2, 0}, {0, 2}}, {0, 2, 1, 1}, 3);
    EXPECT_GT(swapped.probabilities({0, 0})[2], 0);
}

TEST(NearestNeighboursVote, FewerThanThreeRowsUseAll) {
    const NearestNeighbours knn({{1, 0}, {3, 0}}, {0, 1}, 2);
    const auto p = knn.probabilities({0, 0});
    EXPECT_EQ(p, (std::vector<double>{1.0 / (1.0 + 1.0 / 3.0), (1.0 / 3.0) / (1.0 + 1.0 / 3.0)}));
}

// The vote written out plainly: every distance, one stable sort, the first k.
std::vector<double> literalVote(const FeatureRows& Z, const std::vector<int>& y, int classes, int k,
                                const FeatureVector& x) {
    std::vector<std::pair<double, int>> pairs;
    for (std::size_t i = 0; i < Z.size(); ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < std::min(Z[i].size(), x.size()); ++j)
            sum += (Z[i][j] - x[j]) * (Z[i][j] - x[j]);
        pairs.emplace_back(std::sqrt(sum), y[i]);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& p, const auto& q) {
        return p.first < q.first || (!std::isnan(p.first) && std::isnan(q.first));
    });
    std::vector<double> out(static_cast<std::size_t>(classes), 0.0);
    const std::size_t m = std::min(pairs.size(), static_cast<std::size_t>(k));
    for (std::size_t i = 0; i < m; ++i)
        if (pairs[i].first < 1e-12) {
            out[static_cast<std::size_t>(pairs[i].second)] = 1.0;
            return out;
        }
    double total = 0;
    for (std::size_t i = 0; i < m; ++i)
        out[static_cast<std::size_t>(pairs[i].second)] += 1.0 / pairs[i].first;
    for (double v : out)
        total += v;
    if (!(total > 0))
        return std::vector<double>(out.size(), 1.0 / static_cast<double>(out.size()));
    for (double& v : out)
        v = v / total;
    return out;
}

TEST(NearestNeighboursVote, EqualsEverySortedDistanceBitForBit) {
    // Row counts around the blocks of eight rows and across a tile of 256; values on a coarse grid so equal
    // distances (ties) occur; a few rows not-a-number or shorter than the rest. Each vector alone, and all of them
    // at once (in groups of equal length).
    for (std::size_t rows : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{9}, std::size_t{30},
                             std::size_t{300}}) {
        for (int k : {0, 1, 3, 5}) {
            SCOPED_TRACE(testing::Message() << rows << " rows, k " << k);
            SplitMix64 rng(rows * 10 + static_cast<std::uint64_t>(k));
            FeatureRows Z(rows, FeatureVector(6));
            std::vector<int> y(rows);
            for (std::size_t i = 0; i < rows; ++i) {
                for (double& v : Z[i])
                    v = static_cast<double>(rng.below(3));
                y[i] = static_cast<int>(rng.below(4));
            }
            if (rows > 5) {
                Z[2][1] = std::nan("");
                Z[5].resize(4);
            }
            if (rows > 18) { // a shorter block of eight, then a row unlike its neighbours
                Z[5].resize(6);
                for (std::size_t i = 8; i < 16; ++i)
                    Z[i].resize(4);
                Z[rows - 13].resize(5);
            }
            NearestNeighbours knn(Z, y, 4);
            knn.k = k;
            FeatureRows queries;
            for (int q = 0; q < 13; ++q) {
                FeatureVector x(q == 9 ? 5 : 6);
                for (double& v : x)
                    v = static_cast<double>(rng.below(3)) + (q % 2 ? 0.25 : 0.0);
                queries.push_back(x);
            }
            const std::vector<std::vector<double>> together = knn.probabilities(queries);
            ASSERT_EQ(together.size(), queries.size());
            for (std::size_t q = 0; q < queries.size(); ++q) {
                SCOPED_TRACE(q);
                const std::vector<double> expected = literalVote(Z, y, 4, k, queries[q]);
                for (const std::vector<double>& got : {knn.probabilities(queries[q]), together[q]}) {
                    ASSERT_EQ(got.size(), expected.size());
                    for (std::size_t c = 0; c < got.size(); ++c)
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[c]), std::bit_cast<std::uint64_t>(expected[c]))
                            << c;
                }
            }
        }
    }
}

TEST(NearestCentroidScores, ProbabilitiesFallOffWithDistance) {
    const NearestCentroid model({{0, 0}, {2, 0}, {10, 0}}, {0, 0, 1}, 3);
    EXPECT_EQ(model.centroids[0], (FeatureVector{1, 0}));
    EXPECT_EQ(model.centroids[1], (FeatureVector{10, 0}));
    EXPECT_EQ(model.centroids[2], (FeatureVector{0, 0})); // a class without rows
    const auto p = model.probabilities({1, 0});
    EXPECT_EQ(firstMaximum(p), 0u);
    EXPECT_DOUBLE_EQ(p[2] / p[0], std::exp(-1.0));
}

TEST(FitPredict, NamesLabelsAndBreaksTiesTowardTheFirstLabel) {
    const FeatureRows X{{0, 0}, {0, 1}, {10, 0}, {10, 1}};
    const std::vector<std::string> labels{"z1", "z1", "noise", "noise"};
    for (ModelKind kind : allModelKinds) {
        SCOPED_TRACE(std::string(modelKindID(kind)));
        EXPECT_EQ(fitPredict(kind, X, labels, {{0, 0.5}, {10, 0.5}}), (std::vector<std::string>{"z1", "noise"}));
    }
    // Midway between the centroids: equal probabilities name "noise", which sorts before "z1".
    EXPECT_EQ(fitPredict(ModelKind::centroid, X, labels, {{5, 0.5}}), std::vector<std::string>{"noise"});
    EXPECT_TRUE(fitPredict(ModelKind::knn, {}, {}, {{1, 2}}).empty());
}

TEST(FitPredict, AugmentedCopiesTrainWithTheirRowsLabel) {
    const FeatureRows X{{0, 0}, {10, 0}};
    const std::vector<std::string> labels{"z0", "z1"};
    // Without copies the test point is nearer z1's single row; the copies of z0 reach it.
    EXPECT_EQ(fitPredict(ModelKind::knn, X, labels, {{7, 0}}), std::vector<std::string>{"z1"});
    const std::vector<FeatureRows> augmented{{{7, 0}, {6.9, 0}}, {}};
    EXPECT_EQ(fitPredict(ModelKind::knn, X, labels, {{7, 0}}, augmented), std::vector<std::string>{"z0"});
}

} // namespace
} // namespace pelmix
