// The tap detector's cost per sample on a synthetic stream: 800 gyroscope and 400 accelerometer samples per second
// with a tap every second and some typing jolts, so event building is part of the average.
//
// The reader thread at rest: a resting recording replayed in real time through the real reader, its reports
// delivered one by one as they arrive (the baseline) or in batches once per read period; wake-ups are the
// thread's voluntary context switches, CPU its thread clock, both per second.
//   detector_bench --benchmark_filter=ReaderAtRest
// Beside them, what this machine charges a thread for waking once per read period and doing nothing else (the
// wait the reader's replay uses: an eventfd polled with the time left), the floor of the reader's cost at rest:
//   detector_bench --benchmark_filter=WakingOnly
#include "engine/detector/TapDetector.h"
#include "engine/sensor/Clock.h"
#include "engine/sensor/IMUReader.h"
#include "platform/hid/ReplayHost.h"
#include "tests/fakes/SyntheticRecording.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>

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

// Voluntary context switches of one thread of this process.
long wakeups(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "voluntary_ctxt_switches:") {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

double threadSeconds(pthread_t thread) {
    clockid_t clock{};
    timespec ts{};
    if (::pthread_getcpuclockid(thread, &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void readerAtRest(benchmark::State& state, hid::ReplayHost::Delivery delivery) {
    synth::Scene scene;
    scene.seconds = 30;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "pelmix-bench-rest.txt";
    synth::writeRecording(path.string(), synth::synthesize(scene));
    constexpr double kSeconds = 4;
    const MonotonicClock clock;
    for (auto _ : state) {
        IMUReader reader(std::make_unique<hid::ReplayHost>(path, nullptr, delivery), clock);
        std::atomic<pid_t> tid{0};
        pthread_t thread{};
        std::atomic<long> samples{0};
        reader.onSample = [&](IMUReader::Kind, double, const Vec3&) {
            if (tid == 0) {
                thread = ::pthread_self();
                tid = ::gettid();
            }
            ++samples;
        };
        reader.start();
        // Measured over the middle of the replay, once the stream runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long w0 = wakeups(tid);
        const double c0 = threadSeconds(thread);
        const long s0 = samples;
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        state.counters["wakeups_per_s"] = static_cast<double>(wakeups(tid) - w0) / kSeconds;
        state.counters["cpu_percent"] = (threadSeconds(thread) - c0) / kSeconds * 100;
        state.counters["reports_per_s"] = static_cast<double>(samples - s0) / kSeconds;
        reader.stop();
    }
    std::filesystem::remove(path);
}

void BM_ReaderAtRest_EachReport(benchmark::State& state) {
    readerAtRest(state, hid::ReplayHost::Delivery::eachReport);
}
void BM_ReaderAtRest_Batched(benchmark::State& state) {
    readerAtRest(state, hid::ReplayHost::Delivery::batched);
}
BENCHMARK(BM_ReaderAtRest_EachReport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderAtRest_Batched)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WakingOnlyEveryReadPeriod(benchmark::State& state) {
    constexpr double kSeconds = 4;
    constexpr double kPeriod = 0.01;
    const MonotonicClock clock;
    for (auto _ : state) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        std::atomic<double> cpu{0};
        std::atomic<long> switches{0};
        std::thread thread([&] {
            const double start = clock.now();
            const long w0 = wakeups(::gettid());
            const double c0 = threadSeconds(::pthread_self());
            for (double t = start + kPeriod; t < start + kSeconds; t += kPeriod) {
                const double left = std::max(0.0, t - clock.now());
                timespec timeout{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
                pollfd p{fd, POLLIN, 0};
                ::ppoll(&p, 1, &timeout, nullptr);
            }
            cpu = threadSeconds(::pthread_self()) - c0;
            switches = wakeups(::gettid()) - w0;
        });
        thread.join();
        ::close(fd);
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / kSeconds;
        state.counters["cpu_percent"] = cpu / kSeconds * 100;
    }
}
BENCHMARK(BM_WakingOnlyEveryReadPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace pelmix
