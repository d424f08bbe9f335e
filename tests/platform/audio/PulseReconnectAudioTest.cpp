// Both connections to the sound server (the microphones' and the default output's) come back by themselves after
// the server's socket went away: the private pulseaudio's native protocol module is unloaded and loaded again,
// through a second socket of its own.
#include "fakes/CommandOutput.h"
#include "fakes/ManualScheduler.h"
#include "fakes/SoundServer.h"
#include "fakes/TempDir.h"
#include "platform/audio/AudioInputs.h"
#include "platform/media/SoundOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace pelmix {
namespace {

class PulseReconnectAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::onPipeWire())
            GTEST_SKIP() << "PipeWire's server has no native protocol module to unload";
        const char* cookie = std::getenv("PULSE_COOKIE");
        ASSERT_TRUE(cookie);
        std::istringstream modules(test::commandOutput("pactl list short modules"));
        for (std::string line; std::getline(modules, line);)
            if (line.find("module-native-protocol-unix") != std::string::npos)
                mainArguments = line.substr(line.find("socket="));
        ASSERT_FALSE(mainArguments.empty());
        spareModule = trimmed(test::commandOutput("pactl load-module module-native-protocol-unix socket=" +
                                                  (dir / "spare").string() + " auth-cookie=" + cookie));
        ASSERT_FALSE(spareModule.empty());
    }
    void TearDown() override {
        if (spareModule.empty())
            return;
        if (test::commandOutput("pactl info").empty())
            spare("pactl load-module module-native-protocol-unix " + mainArguments);
        spare("pactl unload-module " + spareModule);
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    // Through the spare socket, which stays while the main one is gone.
    std::string spare(const std::string& command) {
        return test::commandOutput("PULSE_SERVER=unix:" + (dir / "spare").string() + " " + command);
    }
    std::string mainModule() {
        std::istringstream modules(spare("pactl list short modules"));
        for (std::string line; std::getline(modules, line);)
            if (line.find(mainArguments) != std::string::npos)
                return line.substr(0, line.find('\t'));
        return {};
    }

    bool until(const std::function<bool()>& done, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            main.runPosted();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    test::TempDir dir;
    test::ManualScheduler main;
    std::string mainArguments, spareModule;
};

TEST_F(PulseReconnectAudioTest, BothConnectionsComeBackAfterTheServerWentAwayAndReturned) {
    auto inputs = makePulseAudioInputs(main);
    auto output = makePulseAudioOutput();
    // A change is only queued when it is sent (a change that is not sent queues nothing): each toggle is seen
    // applied by the server before the next, so the output ends as it was and none is on its way when it goes.
    auto togglesBothWays = [&] {
        for (const bool muted : {true, false})
            if (!until([&] { return output->change(VolumeChange::toggleMute) == SoundOutput::Result::sent; }) ||
                !until([&] { return test::sinkMuted("speaker") == muted; }))
                return false;
        return true;
    };
    ASSERT_FALSE(test::sinkMuted("speaker"));
    ASSERT_TRUE(until([&] { return inputs->ready(); }));
    ASSERT_TRUE(togglesBothWays());

    const std::string module = mainModule();
    ASSERT_FALSE(module.empty());
    spare("pactl unload-module " + module);
    EXPECT_TRUE(until([&] {
        return !inputs->ready() && output->change(VolumeChange::up) == SoundOutput::Result::noServer;
    })) << "the server's going went unnoticed";

    spare("pactl load-module module-native-protocol-unix " + mainArguments);
    EXPECT_TRUE(until([&] { return inputs->ready(); })) << "the microphones' connection did not come back";
    EXPECT_TRUE(togglesBothWays()) << "the output's connection did not come back";
}

} // namespace
} // namespace pelmix
