// Against the private sound server of the headless desktop: a null source "mic1" and a null sink "speaker", whose
// monitor source is not a microphone.
#include "fakes/CommandOutput.h"
#include "fakes/ManualScheduler.h"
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
    test::ManualScheduler main;

    void TearDown() override {
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 100% 100%");
    }

    // Runs posted work until `done` holds or 5 s passed.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            main.runPosted();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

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
    ASSERT_TRUE(until([&] { return changes >= 1; })) << "told when the list is first read";
    EXPECT_TRUE(audio->ready());
    const auto mic = find(*audio, "mic1");
    ASSERT_TRUE(mic);
    EXPECT_FALSE(find(*audio, "speaker.monitor"));
    EXPECT_EQ(mic->volumes.size(), 3u) << "whole volume and two channels";
    EXPECT_FLOAT_EQ(mic->volumes[0], 1.0f);

    run("pactl set-source-mute mic1 1");
    EXPECT_TRUE(until([&] { return find(*audio, "mic1")->muted; }));

    const std::string module = run("pactl load-module module-null-source source_name=mic2");
    EXPECT_TRUE(until([&] { return find(*audio, "mic2").has_value(); }));
    run("pactl unload-module " + module);
    EXPECT_TRUE(until([&] { return !find(*audio, "mic2"); }));
}

TEST_F(PulseAudioInputsAudioTest, WritesReachTheServerAndAreAnswered) {
    auto audio = makePulseAudioInputs(main);
    ASSERT_TRUE(until([&] { return audio->ready(); }));

    std::optional<bool> muted, channel, whole, unknown, missingElement;
    audio->setMute("mic1", true, [&](bool ok) { muted = ok; });
    audio->setVolume("mic1", 2, 0.25f, [&](bool ok) { channel = ok; });
    audio->setVolume("nothing", 0, 0.5f, [&](bool ok) { unknown = ok; });
    audio->setVolume("mic1", 3, 0.5f, [&](bool ok) { missingElement = ok; });
    ASSERT_TRUE(until([&] { return muted && channel && unknown && missingElement; }));
    EXPECT_TRUE(*muted);
    EXPECT_TRUE(*channel);
    EXPECT_FALSE(*unknown);
    EXPECT_FALSE(*missingElement);
    EXPECT_NE(run("pactl get-source-mute mic1").find("yes"), std::string::npos);
    EXPECT_NE(run("pactl get-source-volume mic1").find("25%"), std::string::npos);

    // The whole volume scales both channels and keeps their balance: 100 % and 25 % become 50 % and 12.5 %.
    audio->setVolume("mic1", 0, 0.5f, [&](bool ok) { whole = ok; });
    audio->drain(5);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole);
    const auto mic = find(*audio, "mic1");
    ASSERT_TRUE(mic);
    EXPECT_NEAR(mic->volumes[1], 0.5f, 1e-4);
    EXPECT_NEAR(mic->volumes[2], 0.125f, 1e-4);
    const std::string volume = run("pactl get-source-volume mic1");
    EXPECT_NE(volume.find("50%"), std::string::npos) << volume;
}

TEST_F(PulseAudioInputsAudioTest, WithoutAServerNothingIsListedAndWritesFail) {
    test::TempDir temp;
    test::ScopedEnv server("PULSE_SERVER", ("unix:" + (temp / "none").string()).c_str());
    auto audio = makePulseAudioInputs(main);
    std::optional<bool> answer;
    audio->setMute("mic1", true, [&](bool ok) { answer = ok; });
    ASSERT_TRUE(until([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(audio->ready());
    EXPECT_TRUE(audio->inputs().empty());
}

} // namespace
} // namespace pelmix
