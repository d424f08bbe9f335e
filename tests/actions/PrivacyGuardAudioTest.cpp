// Privacy Guard against the headless desktop's sound server (null source "mic1"), on Qt's real event loop and
// timers: what the user would see with pactl.
#include "actions/PrivacyGuard.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/CommandOutput.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeCameras.h"
#include "fakes/FakeMeetings.h"
#include "fakes/GuardApp.h"
#include "fakes/SoundServer.h"
#include "fakes/TempDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace pelmix {
namespace {
namespace fs = std::filesystem;

std::string run(const std::string& command) {
    return test::commandOutput(command);
}

bool sourceMuted(const std::string& name) {
    return run("pactl get-source-mute " + name).find("yes") != std::string::npos;
}
std::string sourceVolume(const std::string& name) {
    return run("pactl get-source-volume " + name);
}

class PrivacyGuardAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = new test::GuardApp("offscreen"); }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    static inline test::GuardApp* app = nullptr;

    test::TempDir temp;
    fs::path file = temp / "mic-restore.json";
    test::ScopedLogCapture log;
    std::unique_ptr<Scheduler> scheduler = makeMainScheduler();
    std::unique_ptr<AudioInputs> audio = makePulseAudioInputs(*scheduler);
    std::shared_ptr<test::FakeAccessibility::State> trust = std::make_shared<test::FakeAccessibility::State>();
    Permissions permissions{std::make_unique<test::FakeAccessibility>(trust)};
    test::FakeCameras cameras;
    test::FakeMeetings meetings;
    std::string module;
    std::optional<PrivacyGuard> guard;

    void SetUp() override {
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 60% 30%");
        PrivacyGuard::Services services{
            .scheduler = *scheduler, .permissions = permissions, .cameras = cameras, .meetings = meetings};
        guard.emplace(false, file, *audio, services);
        guard->setStopCamera(false);
        // The layer has read the volumes set above before the guard captures them.
        ASSERT_TRUE(until([&] {
            for (const AudioInput& in : audio->inputs())
                if (in.uid == "mic1" && in.volumes.size() == 3 && std::abs(in.volumes[2] - 0.3f) < 0.01f)
                    return true;
            return false;
        }));
    }

    void TearDown() override {
        guard.reset();
        if (!module.empty())
            run("pactl unload-module " + module);
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 100%");
    }

    // Runs the event loop until `done` holds or `seconds` passed.
    static bool until(const std::function<bool()>& done, double seconds = 5) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(PrivacyGuardAudioTest, MutesEverySourceKeepsThemMutedAndRestoresEachOne) {
    guard->engage();
    EXPECT_EQ(guard->mic(), (PrivacyGuard::MicState{PrivacyGuard::MicState::muted, 1}));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(test::readText(file).find("\"mic1\""), std::string::npos);
    EXPECT_TRUE(until([] { return sourceMuted("mic1") && sourceVolume("mic1").find(" 0%") != std::string::npos; }));

    // A microphone plugged in while the guard is on, and one unmuted by hand: silenced within about a second.
    module = test::loadNullSource("mic2");
    run("pactl set-source-mute mic1 0");
    EXPECT_TRUE(until([] { return sourceMuted("mic2") && sourceMuted("mic1"); }, 2.5));
    EXPECT_TRUE(until([&] { return guard->mic().count == 2; }, 2.5));
    EXPECT_NE(test::readText(file).find("\"mic2\""), std::string::npos);

    guard->release();
    EXPECT_TRUE(until([&] { return !fs::exists(file); }));
    EXPECT_FALSE(sourceMuted("mic1"));
    EXPECT_FALSE(sourceMuted("mic2"));
    const std::string volume = sourceVolume("mic1");
    EXPECT_NE(volume.find("60%"), std::string::npos) << volume;
    EXPECT_NE(volume.find("30%"), std::string::npos) << volume;
    EXPECT_NE(sourceVolume("mic2").find("100%"), std::string::npos);
}

TEST_F(PrivacyGuardAudioTest, RestoresWhatACrashLeftMuted) {
    guard->engage();
    ASSERT_TRUE(until([] { return sourceMuted("mic1"); }));
    guard.reset(); // a run that ends without switching off, as a crash would
    ASSERT_TRUE(fs::exists(file));

    PrivacyGuard::Services services{
        .scheduler = *scheduler, .permissions = permissions, .cameras = cameras, .meetings = meetings};
    guard.emplace(false, file, *audio, services);
    guard->recoverMicAfterCrash();
    EXPECT_TRUE(until([&] { return log->contains("Restored 1 microphone(s) left muted by a previous run"); }));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(sourceMuted("mic1"));
    EXPECT_NE(sourceVolume("mic1").find("60%"), std::string::npos);
}

// Each channel's volume as pactl prints it, in percent.
std::vector<int> sourcePercents(const std::string& name) {
    const std::string line = sourceVolume(name);
    std::vector<int> out;
    static const std::regex percent(R"((\d+)%)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), percent); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1].str()));
    return out;
}

// A session manager puts back what it remembers for a device a moment after the device appears: a microphone
// plugged in while the guard is on is silenced at once, and comes back at what it was given then.
TEST_F(PrivacyGuardAudioTest, AMicrophonePluggedInWhileOnComesBackAtTheVolumesItWasGivenAMomentLater) {
    guard->engage();
    ASSERT_TRUE(until([] { return sourceMuted("mic1"); }));
    module = test::loadNullSource("mic3", 3);
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(until([] { return sourceMuted("mic3"); }, 2.5)) << "silenced at once";
    run("pactl set-source-volume mic3 25% 50% 90%");
    EXPECT_TRUE(until([] { return sourcePercents("mic3") == std::vector<int>{0, 0, 0} && sourceMuted("mic3"); }, 2.5))
        << "silenced again: " << sourceVolume("mic3");

    guard->release();
    EXPECT_TRUE(until([&] { return !fs::exists(file); })) << test::readText(file);
    EXPECT_EQ(sourcePercents("mic3"), (std::vector<int>{25, 50, 90})) << sourceVolume("mic3");
    EXPECT_FALSE(sourceMuted("mic3"));
}

// Other clients keeping the sound server busy: each lists everything over and over.
class BusyClients {
public:
    explicit BusyClients(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = -1;
            const char* argv[] = {"sh", "-c", "while :; do pactl list >/dev/null 2>&1; done", nullptr};
            if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
                pids_.push_back(pid);
        }
    }
    ~BusyClients() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyClients(const BusyClients&) = delete;
    BusyClients& operator=(const BusyClients&) = delete;

private:
    std::vector<pid_t> pids_;
};

// Runs the event loop for `ms` milliseconds (none at all for 0), as the program does between two switches.
void runFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Switched on and off within a few milliseconds, over and over, with other clients keeping the server busy: each
// microphone ends as it began, the one the user muted beforehand muted at its own volumes. (That one has a name of
// its own: WirePlumber puts back what it last saw of a device of that name when one appears.)
TEST_F(PrivacyGuardAudioTest, FastSwitchingOnABusyServerEndsWithEachMicrophoneAsItBegan) {
    module = test::loadNullSource("muted");
    ASSERT_FALSE(module.empty());
    run("pactl set-source-volume muted 40% 70%");
    run("pactl set-source-mute muted 1");
    auto reported = [&](const std::string& uid) -> std::optional<AudioInput> {
        for (const AudioInput& in : audio->inputs())
            if (in.uid == uid)
                return in;
        return std::nullopt;
    };
    ASSERT_TRUE(until([&] {
        const auto muted = reported("muted");
        return muted && muted->muted && muted->volumes.size() == 3 && std::abs(muted->volumes[2] - 0.7f) < 0.01f;
    }));
    BusyClients busy(2);
    const std::string before1 = sourceVolume("mic1"), before2 = sourceVolume("muted");
    const auto start1 = reported("mic1"), start2 = reported("muted");
    ASSERT_TRUE(start1 && start2);
    for (int round = 0; round < 100; ++round) {
        const int gap = round % 11; // 0 to 10 ms
        SCOPED_TRACE("round " + std::to_string(round) + ", gap " + std::to_string(gap) + " ms");
        guard->engage();
        runFor(gap);
        guard->release();
        runFor(gap);
        guard->engage();
        runFor(gap);
        guard->release();
        // As the server reports them and as pactl shows them (PipeWire applies writes after acknowledging them, so
        // a report can briefly show the values of before the first switch-on).
        ASSERT_TRUE(until(
            [&] {
                return !fs::exists(file) && reported("mic1") == start1 && reported("muted") == start2 &&
                       !sourceMuted("mic1") && sourceMuted("muted") && sourceVolume("mic1") == before1 &&
                       sourceVolume("muted") == before2;
            },
            10))
            << "mic1 " << sourceVolume("mic1") << (sourceMuted("mic1") ? " muted" : "") << "; muted "
            << sourceVolume("muted") << (sourceMuted("muted") ? " muted" : "") << test::readText(file);
    }
}

} // namespace
} // namespace pelmix
