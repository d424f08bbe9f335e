// Costs of the recogniser: one feature extraction, and a full retrain (features, augmentation, evaluation of
// every kind and layout, final fit) of a calibration with 15 taps per zone and 40 not-a-tap samples.
//   recogniser_bench --benchmark_filter=Retrain   (the argument is the number of threads)
// The evaluation alone (every kind, layout and fold, and the learning curve) of the 3×3 calibration on one thread,
// with the trainer that keeps classes side by side and calls std::exp (the baseline) and with the fastest one:
//   recogniser_bench --benchmark_filter=Evaluate
// and as on a processor without AVX2 and FMA (the C library's variants and the program's own checks follow the
// tunable; bench/program_figures.py --only-evaluation compares it with the fast path in the same run):
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F recogniser_bench --benchmark_filter=Evaluate
// The exponential of 4096 arguments in the trainer's range, std::exp against the vector exponential:
//   recogniser_bench --benchmark_filter=Exp
// The nearest-neighbour vote of every sample against the calibration's rows and their augmented copies, against
// the vote that sorts every distance (the baseline, with the same results):
//   recogniser_bench --benchmark_filter=NearestNeighbours
#include "bench/SyntheticTaps.h"
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Classifiers.h"
#include "engine/recogniser/Evaluator.h"
#include "engine/recogniser/Features.h"
#include "engine/recogniser/Parallel.h"
#include "engine/recogniser/RowLanesTrainer.h"
#include "engine/recogniser/SoftmaxTrainer.h"
#include "engine/recogniser/SplitMix64.h"
#include "engine/recogniser/Standardizer.h"
#include "engine/recogniser/VectorExp.h"
#include "engine/recogniser/ZoneModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace pelmix {
namespace {

void BM_FeatureExtraction(benchmark::State& state) {
    const Dataset d = synthetic::dataset(Grid{3, 3}, 2, 2);
    const Window g = normalizedWindow(d.samples[0].g);
    const Window a = normalizedWindow(d.samples[0].a);
    for (auto _ : state)
        benchmark::DoNotOptimize(Features::extract(g, a));
}
BENCHMARK(BM_FeatureExtraction)->Unit(benchmark::kMicrosecond);

void BM_Augment(benchmark::State& state) {
    const Dataset d = synthetic::dataset(Grid{3, 3}, 1, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Augment::variants(d.samples[0]));
}
BENCHMARK(BM_Augment)->Unit(benchmark::kMicrosecond);

void retrain(benchmark::State& state, Grid grid) {
    const Dataset d = synthetic::dataset(grid, 15, 40);
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        FeatureRows X;
        std::vector<std::string> labels;
        for (const TapSample& s : d.samples) {
            X.push_back(Features::extract(s.g, s.a));
            labels.push_back(s.label);
        }
        std::vector<FeatureRows> augmented(d.samples.size());
        parallelFor(d.samples.size(), threads, [&](std::size_t i) { augmented[i] = Augment::variants(d.samples[i]); });
        const ModelReport report = Evaluator::evaluate(X, labels, grid, augmented, threads);
        const ZoneModel model(report.best, X, labels, augmented);
        benchmark::DoNotOptimize(model.radius.data());
        state.counters["accuracy"] = report.accuracy(report.best, Layouts::full).value_or(-1);
    }
}

void BM_Retrain3x3(benchmark::State& state) {
    retrain(state, Grid{3, 3});
}
BENCHMARK(BM_Retrain3x3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Retrain2x2(benchmark::State& state) {
    retrain(state, Grid{2, 2});
}
BENCHMARK(BM_Retrain2x2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// How many rows side by side the trainer takes here (0: the classes-in-lanes trainer).
std::size_t rowsSideBySide(SoftmaxTrainer trainer) {
    if (trainer != SoftmaxTrainer::fastest || !rowLanesTrainerRuns())
        return 0;
    return VectorExp::matches(VectorExp::Rounding::fused) ? VectorExp::widestFused() : 2;
}

void evaluation(benchmark::State& state, SoftmaxTrainer trainer, Grid grid) {
    const Dataset d = synthetic::dataset(grid, 15, 40);
    FeatureRows X;
    std::vector<std::string> labels;
    std::vector<FeatureRows> augmented;
    for (const TapSample& s : d.samples) {
        X.push_back(Features::extract(s.g, s.a));
        labels.push_back(s.label);
        augmented.push_back(Augment::variants(s));
    }
    chooseSoftmaxTrainer(trainer);
    for (auto _ : state)
        benchmark::DoNotOptimize(Evaluator::evaluate(X, labels, grid, augmented, 1));
    chooseSoftmaxTrainer(SoftmaxTrainer::fastest);
    state.counters["rows_in_lanes"] = trainer == SoftmaxTrainer::fastest && rowLanesTrainerRuns() ? 1 : 0;
    state.counters["rows_side_by_side"] = static_cast<double>(rowsSideBySide(trainer));
}

void BM_Evaluate3x3_ClassLanesTrainer(benchmark::State& state) {
    evaluation(state, SoftmaxTrainer::classLanes, Grid{3, 3});
}
void BM_Evaluate3x3(benchmark::State& state) {
    evaluation(state, SoftmaxTrainer::fastest, Grid{3, 3});
}
void BM_Evaluate2x2_ClassLanesTrainer(benchmark::State& state) {
    evaluation(state, SoftmaxTrainer::classLanes, Grid{2, 2});
}
void BM_Evaluate2x2(benchmark::State& state) {
    evaluation(state, SoftmaxTrainer::fastest, Grid{2, 2});
}
BENCHMARK(BM_Evaluate3x3_ClassLanesTrainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate2x2_ClassLanesTrainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate2x2)->Unit(benchmark::kMillisecond);

// The arithmetic floor of the trainer's width on this core: independent chains of vector multiplies and of
// vector adds, issued as separate instructions (the trainer's sums are never fused), in lane multiply-adds (one
// lane's multiply and add) per second. Each fit's rate is printed beside it, measured in the same benchmark.
template <std::size_t N> struct FloorChains {
    using V = typename VectorExp::detail::Width<N>::Vector;
    // As many chains of each as the registers hold beside the two constants (16 registers, 32 with AVX-512): more
    // than the latency times the count of the multipliers and of the adders, so neither waits.
    static constexpr std::size_t chains = N == 8 ? 12 : 7;

    [[gnu::always_inline]] static double run(std::size_t steps, double m, double a) {
        V product[chains], sum[chains];
        for (std::size_t k = 0; k < chains; ++k) {
            product[k] = V{} + (1.0 + static_cast<double>(k) * 1e-3);
            sum[k] = V{} + static_cast<double>(k);
        }
        const V mv = V{} + m, av = V{} + a;
        for (std::size_t i = 0; i < steps; ++i) {
#pragma GCC unroll 16
            for (std::size_t k = 0; k < chains; ++k) {
                product[k] *= mv;
                sum[k] += av;
            }
        }
        double out = 0;
        for (std::size_t k = 0; k < chains; ++k)
            for (std::size_t l = 0; l < N; ++l)
                out += product[k][l] + sum[k][l];
        return out;
    }
};

double floorChains2(std::size_t steps, double m, double a) {
    return FloorChains<2>::run(steps, m, a);
}
#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] double floorChains4(std::size_t steps, double m, double a) {
    return FloorChains<4>::run(steps, m, a);
}
[[gnu::target("avx512f,avx2,fma")]] double floorChains8(std::size_t steps, double m, double a) {
    return FloorChains<8>::run(steps, m, a);
}
#endif

// Lane multiply-adds per second of `lanes` (2, 4 or 8) lanes side by side: the best of a few short runs.
double arithmeticFloor(std::size_t lanes) {
    double m = 1.0000001, a = 1e-9;
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(a);
    constexpr std::size_t steps = 200000;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        double out = 0;
#if defined(__x86_64__)
        if (lanes == 8)
            out = floorChains8(steps, m, a);
        else if (lanes == 4)
            out = floorChains4(steps, m, a);
        else
#endif
            out = floorChains2(steps, m, a);
        benchmark::DoNotOptimize(out);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t chains = lanes == 8 ? FloorChains<8>::chains : FloorChains<2>::chains;
        best = std::max(best, static_cast<double>(steps * chains * lanes) / seconds);
    }
    return best;
}

// One logistic-regression fit of a 3×3 fold's size (700 rows of 70 features, 10 classes, 300 steps), or of
// state.range(0) rows: a full-grid fold of a 3×3 calibration with 175, 800 and 3,200 stored taps trains on 700,
// 3,200 and 12,800 rows. The rate is in lane multiply-adds (one row, one class, one feature) per second. `train`
// fits once and says whether it could.
template <class Train> void fitWith(benchmark::State& state, std::size_t rows, Train train, int classes = 10) {
    SplitMix64 rng(5);
    FeatureRows Z(rows, FeatureVector(70));
    std::vector<int> y(Z.size());
    for (std::size_t i = 0; i < Z.size(); ++i) {
        for (double& v : Z[i])
            v = rng.uniform(-2, 2);
        y[i] = static_cast<int>(rng.below(static_cast<std::uint64_t>(classes)));
    }
    std::vector<std::vector<double>> W;
    std::vector<double> b;
    for (auto _ : state) {
        if (!train(Z, y, W, b)) {
            state.SkipWithError("this trainer does not run here");
            return;
        }
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["multiply_adds"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * 300 *
                                                             static_cast<double>(rows) * classes * 70,
                                                         benchmark::Counter::kIsRate);
    // The floor of the fast path's width here (two lanes on the plain path), in the same units.
    const std::size_t lanes = std::max<std::size_t>(rowsSideBySide(SoftmaxTrainer::fastest), 2);
    state.counters["floor"] = arithmeticFloor(lanes);
    state.counters["lanes"] = static_cast<double>(lanes);
}
void fit(benchmark::State& state, SoftmaxTrainer trainer, std::size_t rows = 700) {
    fitWith(state, rows, [&](const FeatureRows& Z, const std::vector<int>& y, auto& W, auto& b) {
        trainSoftmax(trainer, Z, y, 10, 300, W, b);
        return true;
    });
}
void BM_Fit_ClassLanesTrainer(benchmark::State& state) {
    fit(state, SoftmaxTrainer::classLanes);
}
void BM_Fit(benchmark::State& state) {
    fit(state, SoftmaxTrainer::fastest);
}
BENCHMARK(BM_Fit_ClassLanesTrainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fit)->Unit(benchmark::kMillisecond);
//   recogniser_bench --benchmark_filter=FitRows
void BM_FitRows(benchmark::State& state) {
    fit(state, SoftmaxTrainer::fastest, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_FitRows)->Arg(700)->Arg(3200)->Arg(12800)->Unit(benchmark::kMillisecond);

// The same fits with the rows held once (each pass turned row by row) and twice, against each other, for
// state.range(0) rows of state.range(1) classes: where the trainer's choice by size stands on this machine.
//   recogniser_bench --benchmark_filter=FitRowsHeld
void fitHeld(benchmark::State& state, RowsHeld held) {
    const auto classes = static_cast<int>(state.range(1));
    fitWith(
        state, static_cast<std::size_t>(state.range(0)),
        [&](const FeatureRows& Z, const std::vector<int>& y, auto& W, auto& b) {
            return trainSoftmaxRowLanes(Z, y, classes, 300, W, b, 0, held);
        },
        classes);
}
void BM_FitRowsHeldOnce(benchmark::State& state) {
    fitHeld(state, RowsHeld::once);
}
void BM_FitRowsHeldTwice(benchmark::State& state) {
    fitHeld(state, RowsHeld::twice);
}
BENCHMARK(BM_FitRowsHeldOnce)
    ->ArgsProduct({{700, 3200, 6400, 12800}, {2, 3, 5, 10}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitRowsHeldTwice)
    ->ArgsProduct({{700, 3200, 6400, 12800}, {2, 3, 5, 10}})
    ->Unit(benchmark::kMillisecond);

std::vector<double> expArguments() {
    SplitMix64 rng(3);
    std::vector<double> x(4096);
    for (double& v : x)
        v = rng.uniform(-30.0, 0.0);
    return x;
}

void BM_Exp_Std(benchmark::State& state) {
    const std::vector<double> x = expArguments();
    std::vector<double> out(x.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < x.size(); ++i)
            out[i] = std::exp(x[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}
void BM_Exp_Vector(benchmark::State& state) {
    const std::vector<double> x = expArguments();
    std::vector<double> out(x.size());
    const std::size_t fused = VectorExp::widestFused();
    const auto rounding = fused != 0 ? VectorExp::Rounding::fused : VectorExp::Rounding::separate;
    const std::size_t lanes = fused != 0 ? fused : 2;
    for (auto _ : state) {
        VectorExp::evaluate(rounding, x.data(), out.data(), x.size(), lanes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
    state.counters["matches_std_exp"] = VectorExp::matches(rounding) ? 1 : 0;
}
BENCHMARK(BM_Exp_Std)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Exp_Vector)->Unit(benchmark::kMicrosecond);

// The vote as it was before the selection of the nearest rows: every distance, one stable sort.
std::vector<double> sortedVote(const NearestNeighbours& knn, const FeatureVector& x) {
    std::vector<double> out(static_cast<std::size_t>(knn.classes), 0.0);
    std::vector<std::pair<double, int>> pairs;
    pairs.reserve(knn.Z.size());
    for (std::size_t i = 0; i < knn.Z.size(); ++i)
        pairs.emplace_back(distance(knn.Z[i], x), knn.y[i]);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& p, const auto& q) {
        return p.first < q.first || (!std::isnan(p.first) && std::isnan(q.first));
    });
    const std::size_t m = std::min(pairs.size(), static_cast<std::size_t>(knn.k));
    for (std::size_t i = 0; i < m; ++i)
        if (pairs[i].first < 1e-12) {
            out[static_cast<std::size_t>(pairs[i].second)] = 1.0;
            return out;
        }
    for (std::size_t i = 0; i < m; ++i)
        out[static_cast<std::size_t>(pairs[i].second)] += 1.0 / pairs[i].first;
    double sum = 0;
    for (double v : out)
        sum += v;
    for (double& v : out)
        v = v / sum;
    return out;
}

struct VoteData {
    FeatureRows test;
    std::unique_ptr<NearestNeighbours> knn;
};

VoteData voteData() {
    const Dataset d = synthetic::dataset(Grid{3, 3}, 15, 40);
    FeatureRows rows;
    std::vector<int> y;
    int label = 0;
    std::map<std::string, int> classes;
    for (const TapSample& s : d.samples) {
        const int c = classes.emplace(s.label, static_cast<int>(classes.size())).first->second;
        rows.push_back(Features::extract(s.g, s.a));
        y.push_back(c);
        for (FeatureVector& copy : Augment::variants(s)) {
            rows.push_back(std::move(copy));
            y.push_back(c);
        }
        label = std::max(label, c);
    }
    const Standardizer scaler(rows);
    VoteData out;
    for (FeatureVector& row : rows)
        row = scaler.transform(row);
    for (std::size_t i = 0; i < rows.size(); i += 7)
        out.test.push_back(rows[i]);
    out.knn = std::make_unique<NearestNeighbours>(rows, y, label + 1);
    return out;
}

void vote(benchmark::State& state, bool baseline) {
    const VoteData data = voteData();
    bool equal = true;
    for (const FeatureVector& x : data.test)
        equal = equal && data.knn->probabilities(x) == sortedVote(*data.knn, x);
    for (auto _ : state)
        for (const FeatureVector& x : data.test)
            benchmark::DoNotOptimize(baseline ? sortedVote(*data.knn, x) : data.knn->probabilities(x));
    state.counters["rows"] = static_cast<double>(data.knn->Z.size());
    state.counters["queries"] = static_cast<double>(data.test.size());
    state.counters["bit_equal"] = equal ? 1 : 0;
}

void BM_NearestNeighboursVote_SortEveryDistance(benchmark::State& state) {
    vote(state, true);
}
void BM_NearestNeighboursVote(benchmark::State& state) {
    vote(state, false);
}
BENCHMARK(BM_NearestNeighboursVote_SortEveryDistance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestNeighboursVote)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelmix
