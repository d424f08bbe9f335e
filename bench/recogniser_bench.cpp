// Costs of the recogniser: one feature extraction, and a full retrain (features, augmentation, evaluation of
// every kind and layout, final fit) of a calibration with 15 taps per zone and 40 not-a-tap samples.
//   recogniser_bench --benchmark_filter=Retrain   (the argument is the number of threads)
#include "bench/SyntheticTaps.h"
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Evaluator.h"
#include "engine/recogniser/Features.h"
#include "engine/recogniser/Parallel.h"
#include "engine/recogniser/ZoneModel.h"

#include <benchmark/benchmark.h>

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

} // namespace
} // namespace pelmix
