// The main thread's work for one detected tap with a trained 3×3 model: the gate, features, prediction, the
// action handed to the action runner and the record; and a calibration tap's new sample with its save scheduled,
// at two sizes of the stored dataset.
//   tap_road_bench
#include "app/AppModel.h"
#include "bench/NullServices.h"
#include "bench/SyntheticTaps.h"
#include "platform/desktop/UserDefaults.h"
#include "platform/hid/Hid.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace pelmix {
namespace {

class QuietInput final : public InputSource {
public:
    bool install(const std::vector<InputEventType>&, Handler) override { return false; }
    void uninstall() override {}
    bool accessGranted() const override { return true; }
    void requestAccess() override {}
    std::optional<double> secondsSinceLast(InputEventType) const override { return std::nullopt; }
};

class Untrusted final : public AccessibilityTrust {
public:
    bool trusted() override { return false; }
    void prompt() override {}
    void openSettings(const std::string&) override {}
};

class NoLogin final : public LoginItem {
public:
    bool isEnabled() const override { return false; }
    std::optional<std::string> setEnabled(bool) override { return std::nullopt; }
};

// Runs scheduled and background work inline, so training completes before the measured loop.
class InlineScheduler final : public Scheduler, public Background {
public:
    TimerID after(double, Scheduler::Task) override { return ++id_; }
    TimerID every(double, Scheduler::Task) override { return ++id_; }
    void cancel(TimerID) override {}
    void post(Scheduler::Task task) override { task(); }
    void run(Background::Task task) override { task(); }

private:
    TimerID id_ = 0;
};

// The model over a data directory of its own holding `dataset`, with services that do nothing visible.
struct BenchModel {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pelmix-bench-" + std::to_string(::getpid()));
    InlineScheduler inline_;
    MonotonicClock clock;
    QuietInput input;
    NullGuard guard;
    NullActions actions;
    NullUpdater updater;
    NullSounds sounds;
    NullWindows windows;
    Permissions permissions{std::make_unique<Untrusted>()};
    NoLogin login;
    MemoryDefaults defaults;
    std::unique_ptr<AppModel> app;

    explicit BenchModel(const Dataset& dataset) {
        std::filesystem::create_directories(dir);
        Store store(dir);
        store.save(dataset);
        app = std::make_unique<AppModel>(
            AppModel::Services{.store = store,
                               .presentsUI = false,
                               .scheduler = &inline_,
                               .background = &inline_,
                               .clock = &clock,
                               .wallClock = [] { return 1.8e9; },
                               .imu = std::make_unique<IMUReader>(hid::makeHost(nullptr), clock),
                               .inputSource = &input,
                               .privacyGuard = &guard,
                               .actions = &actions,
                               .updater = &updater,
                               .permissions = &permissions,
                               .loginItem = &login,
                               .defaults = &defaults,
                               .sounds = &sounds,
                               .calibrationWindow = &windows,
                               .tapFeedback = &windows,
                               .settingsWindow = &windows,
                               .updateWindow = &windows});
    }
    ~BenchModel() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

TapEvent eventOf(const TapSample& s) {
    TapEvent e;
    e.g = normalizedWindow(s.g);
    e.a = normalizedWindow(s.a);
    e.peakG = s.peakG;
    e.threshold = 1;
    e.noise = 0.05;
    return e;
}

void BM_HandleTap3x3(benchmark::State& state) {
    const Dataset dataset = synthetic::dataset(Grid{3, 3}, 15, 40);
    BenchModel bench(dataset);
    AppModel& app = *bench.app;
    app.retrain();
    if (!app.isTrained())
        state.SkipWithError("not trained");
    std::vector<TapEvent> events;
    for (std::size_t i = 0; i < dataset.samples.size(); i += 7)
        events.push_back(eventOf(dataset.samples[i]));
    std::size_t next = 0;
    std::int64_t id = 0;
    for (auto _ : state) {
        TapEvent& e = events[next++ % events.size()];
        e.id = ++id;
        e.time = bench.clock.now();
        app.handle(e);
    }
}
BENCHMARK(BM_HandleTap3x3)->Unit(benchmark::kMicrosecond);

// A calibration tap's sample added to `range(0)` stored taps and its save scheduled (the dataset snapshot the
// save takes), at 200 and at 5,000 stored taps: the cost must not grow with the taps stored. Between iterations
// the dataset goes back to the stored taps, outside the measured time.
void BM_AddSampleAndScheduleSave(benchmark::State& state) {
    const auto stored = static_cast<int>(state.range(0));
    const Dataset dataset = synthetic::dataset(Grid{2, 2}, stored / 4, stored % 4);
    BenchModel bench(dataset);
    AppModel& app = *bench.app;
    TapEvent event = eventOf(dataset.samples[0]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(app.samples().add(event, "z0"));
        state.PauseTiming();
        app.setDataset(dataset);
        state.ResumeTiming();
    }
    state.counters["stored"] = static_cast<double>(app.dataset().samples.size());
}
// A fixed count of iterations: each probing run would build the model over the stored taps again.
BENCHMARK(BM_AddSampleAndScheduleSave)->Arg(200)->Arg(5000)->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace pelmix
