// The tap detector's cost per sample on a synthetic stream: 800 gyroscope and 400 accelerometer samples per second
// with a tap every second and some typing jolts, so event building is part of the average.
#include "engine/detector/TapDetector.h"
#include "tests/fakes/SyntheticRecording.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace pelmix {
namespace {

std::vector<synth::MotionSample> stream(bool taps) {
    synth::Scene scene;
    scene.seconds = 30;
    for (double t = 1.5; taps && t < scene.seconds - 0.5; t += 1.0) {
        scene.taps.push_back({t, std::fmod(t * 0.37, 1.0), std::fmod(t * 0.61, 1.0), 15 + std::fmod(t * 7, 20)});
        scene.jolts.push_back(t + 0.5);
    }
    return synth::motionSamples(synth::synthesize(scene));
}

void detectorPerSample(benchmark::State& state, bool taps) {
    const std::vector<synth::MotionSample> samples = stream(taps);
    const double span = samples.back().time + 1.0 / 800;
    TapDetector detector;
    detector.lidAngle = [] { return std::optional<int>(110); };
    long events = 0;
    detector.onTap = [&](const TapEvent&) { ++events; };
    std::size_t i = 0;
    double offset = 0;
    for (auto _ : state) {
        const synth::MotionSample& s = samples[i];
        detector.process(s.kind, s.time + offset, s.value);
        if (++i == samples.size()) {
            i = 0;
            offset += span;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["taps"] = static_cast<double>(events);
}

void BM_DetectorProcess_Taps(benchmark::State& state) {
    detectorPerSample(state, true);
}
void BM_DetectorProcess_Quiet(benchmark::State& state) {
    detectorPerSample(state, false);
}
BENCHMARK(BM_DetectorProcess_Taps);
BENCHMARK(BM_DetectorProcess_Quiet);

} // namespace
} // namespace pelmix
