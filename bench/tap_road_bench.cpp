// The main thread's work for one detected tap with a trained 3×3 model: the gate, features, prediction, the
// action handed to the action runner and the record.
//   tap_road_bench
#include "app/AppModel.h"
#include "bench/NullServices.h"
#include "bench/SyntheticTaps.h"
#include "platform/desktop/UserDefaults.h"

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

void BM_HandleTap3x3(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("pelmix-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Store store(dir);
    const Dataset dataset = synthetic::dataset(Grid{3, 3}, 15, 40);
    store.save(dataset);

    InlineScheduler inline_;
    MonotonicClock clock;
    QuietInput input;
    NullGuard guard;
    NullActions actions;
    NullUpdater updater;
    NullSounds sounds;
    NullWindows windows;
    Permissions permissions(std::make_unique<Untrusted>());
    NoLogin login;
    MemoryDefaults defaults;
    {
        AppModel app({.store = store,
                      .presentsUI = false,
                      .scheduler = &inline_,
                      .background = &inline_,
                      .clock = &clock,
                      .wallClock = [] { return 1.8e9; },
                      .imu = std::make_unique<IMUReader>(),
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
        app.retrain();
        if (!app.isTrained())
            state.SkipWithError("not trained");
        std::vector<TapEvent> events;
        for (std::size_t i = 0; i < dataset.samples.size(); i += 7) {
            const TapSample& s = dataset.samples[i];
            TapEvent e;
            e.g = normalizedWindow(s.g);
            e.a = normalizedWindow(s.a);
            e.peakG = s.peakG;
            e.threshold = 1;
            e.noise = 0.05;
            events.push_back(e);
        }
        std::size_t next = 0;
        std::int64_t id = 0;
        for (auto _ : state) {
            TapEvent& e = events[next++ % events.size()];
            e.id = ++id;
            e.time = clock.now();
            app.handle(e);
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HandleTap3x3)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace pelmix
