// Against the private sound server of the headless desktop: a null source "mic1" and a null sink "speaker", whose
// monitor source is not a microphone.
#include "fakes/CommandOutput.h"
#include "fakes/ManualScheduler.h"
#include "fakes/SoundServer.h"
#include "fakes/TempDir.h"
#include "platform/audio/AudioInputs.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace pelmix {
namespace {

std::string run(const std::string& command) {
    return test::commandOutput(command);
}

class PulseAudioInputsAudioTest : public ::testing::Test {
protected:
    // Work posted to this scheduler runs when a test calls runPosted(), so the tests decide when
    // results can arrive.
    test::ManualScheduler main;

    // The sound server outlives each test, so mic1 is put back to unmuted and 100% on both
    // channels for the next one.
    void TearDown() override {
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 100% 100%");
    }

    // Runs posted work until `done` holds or 5 s passed.
    bool until(const std::function<bool()>& done) {
        // The condition is checked after each round of posted work, on the test's own thread, so
        // it may read the audio object and captured variables directly.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            main.runPosted();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Returns a copy, so a test can keep it while later turns change the list.
    static std::optional<AudioInput> find(const AudioInputs& audio, const std::string& uid) {
        for (const AudioInput& in : audio.inputs())
            if (in.uid == uid)
                return in;
        return std::nullopt;
    }
};

TEST_F(PulseAudioInputsAudioTest, ListsMicrophonesButNotMonitorsAndFollowsChangesMadeElsewhere) {
    auto audio = makePulseAudioInputs(main);
    int changes = 0;
    audio->setOnChange([&] { ++changes; });
    // At least one rather than exactly one, as further changes may be reported in the same turn.
    ASSERT_TRUE(until([&] { return changes >= 1; })) << "told when the list is first read";
    EXPECT_TRUE(audio->ready());
    const auto mic = find(*audio, "mic1");
    ASSERT_TRUE(mic);
    EXPECT_FALSE(find(*audio, "speaker.monitor"));
    // Index 0 is the whole volume, and 1 and 2 are the channels.
    EXPECT_EQ(mic->volumes.size(), 3u) << "whole volume and two channels";
    EXPECT_FLOAT_EQ(mic->volumes[0], 1.0f);

    run("pactl set-source-mute mic1 1");
    EXPECT_TRUE(until([&] { return find(*audio, "mic1")->muted; }));

    // The returned module number is what pactl needs to unload the source again.
    const std::string module = test::loadNullSource("mic2");
    EXPECT_TRUE(until([&] { return find(*audio, "mic2").has_value(); }));
    run("pactl unload-module " + module);
    EXPECT_TRUE(until([&] { return !find(*audio, "mic2"); }));
}

TEST_F(PulseAudioInputsAudioTest, WritesReachTheServerAndShowInTheCopyOnlyOnceItReportsThem) {
    auto audio = makePulseAudioInputs(main);
    ASSERT_TRUE(until([&] { return audio->ready(); }));

    std::optional<bool> muted, channels, unknown, wrongCount;
    audio->setMute("mic1", true, [&](bool ok) { muted = ok; });
    // Writes take the channels only, without the whole volume: these two values come back at
    // indexes 1 and 2.
    audio->setVolumes("mic1", {1.0f, 0.25f}, [&](bool ok) { channels = ok; });
    audio->setVolumes("nothing", {0.5f, 0.5f}, [&](bool ok) { unknown = ok; });
    // Three values for a source with two channels must be refused.
    audio->setVolumes("mic1", {0.5f, 0.5f, 0.5f}, [&](bool ok) { wrongCount = ok; });
    // No posted work has run since the writes, so the copy must still show the old state.
    EXPECT_FALSE(find(*audio, "mic1")->muted) << "not reported yet";
    // Tests that each answer has arrived, not what it says; a refused write counts as answered
    // here.
    ASSERT_TRUE(until([&] { return muted && channels && unknown && wrongCount; }));
    EXPECT_TRUE(*muted);
    EXPECT_TRUE(*channels);
    EXPECT_FALSE(*unknown);
    EXPECT_FALSE(*wrongCount);
    // Asks the server itself through pactl, independently of the layer's copy.
    EXPECT_NE(run("pactl get-source-mute mic1").find("yes"), std::string::npos);
    const std::string volume = run("pactl get-source-volume mic1");
    EXPECT_NE(volume.find("100%"), std::string::npos) << volume;
    EXPECT_NE(volume.find("25%"), std::string::npos) << volume;
    // The answer to a write and the report of the new state are separate events, so this waits
    // again.
    ASSERT_TRUE(until([&] { return find(*audio, "mic1")->muted; }));
    const auto mic = find(*audio, "mic1");
    // With channels at 1.0 and 0.25 the whole volume is expected to be 1.0, not their mean of
    // 0.625.
    EXPECT_FLOAT_EQ(mic->volumes[0], 1.0f);
    EXPECT_FLOAT_EQ(mic->volumes[2], 0.25f);
}

TEST_F(PulseAudioInputsAudioTest, AWriteTheServerRefusesLeavesTheCopyAsItWasAndFails) {
    auto audio = makePulseAudioInputs(main);
    const std::string module = test::loadNullSource("mic2");
    ASSERT_TRUE(until([&] { return find(*audio, "mic2").has_value(); }));
    // The source goes away between the layer's read and its write.
    run("pactl unload-module " + module);
    std::optional<bool> muted, volumes;
    audio->setMute("mic2", true, [&](bool ok) { muted = ok; });
    audio->setVolumes("mic2", {0.0f, 0.0f}, [&](bool ok) { volumes = ok; });
    // The source is already gone from the server, but no posted work has run since, so the copy
    // still lists it unchanged.
    const auto held = find(*audio, "mic2");
    ASSERT_TRUE(held) << "the copy changes on the main thread's turn only";
    EXPECT_FALSE(held->muted);
    EXPECT_FLOAT_EQ(held->volumes[1], 1.0f);
    // Both writes must be answered even though their target no longer exists; a dropped callback
    // would time out here.
    ASSERT_TRUE(until([&] { return muted && volumes; }));
    EXPECT_FALSE(*muted);
    EXPECT_FALSE(*volumes);
    EXPECT_TRUE(until([&] { return !find(*audio, "mic2"); }));
}

TEST_F(PulseAudioInputsAudioTest, WithoutAServerNothingIsListedAndWritesFail) {
    test::TempDir temp;
    // Names a socket that does not exist in the fresh folder. It is set before the audio object is
    // made and, being declared earlier, restored only after that object is destroyed.
    test::ScopedEnv server("PULSE_SERVER", ("unix:" + (temp / "none").string()).c_str());
    auto audio = makePulseAudioInputs(main);
    std::optional<bool> answer;
    audio->setMute("mic1", true, [&](bool ok) { answer = ok; });
    // Without a connection the callback must still come, with false, so that a caller is not left
    // waiting.
    ASSERT_TRUE(until([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(audio->ready());
    EXPECT_TRUE(audio->inputs().empty());
}

} // namespace
} // namespace pelmix
