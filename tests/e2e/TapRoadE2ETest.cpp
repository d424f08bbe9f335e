#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TestPaths.h"
#include "platform/media/DesktopMediaKeys.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pelmix::e2e {
namespace {

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class TapRoadE2E : public ::testing::Test {
protected:
    Program program;

    void writeDataset(const Dataset& dataset) { Store(program.dataDir()).save(dataset); }

    // Starts with the test hooks, waits until they listen (the bus needs a moment before the first signal).
    void startWithHooks(bool trained = true) {
        ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(60)}));
        ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
        if (trained) {
            ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60));
        }
        ASSERT_TRUE(program.waitForHooks());
    }

    // A status written after every command sent so far was handled: the commands are handled in order, so once
    // the log shows a marker command, a status file written later includes the effects of all earlier ones.
    Json settledStatus() {
        static int marker = 0;
        const std::string name = "marker" + std::to_string(++marker);
        EXPECT_TRUE(Program::sendHook(name));
        EXPECT_TRUE(program.waitForLog("Unknown test command " + name));
        const double after = wallNow();
        auto status = program.waitForStatus([&](const Json& s) { return s.value("time", 0.0) > after; });
        EXPECT_TRUE(status);
        return status.value_or(Json::object());
    }
};

TEST_F(TapRoadE2E, ReplayedTapsTakeIdsAboveAMillionAndShowInTheStatusFile) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    startWithHooks();
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    ASSERT_TRUE(Program::sendHook("tap", "z2"));
    const Json status = settledStatus();
    ASSERT_EQ(status["taps"], 2);
    EXPECT_EQ(status["last"]["id"], 1000002);
    EXPECT_EQ(status["recent"][1]["id"], 1000001);
    EXPECT_EQ(status["recent"][1]["label"], "z1");
    EXPECT_EQ(status["recent"][1]["outcome"], "acted");
    EXPECT_EQ(status["last"]["label"], "z2");
    EXPECT_GE(status["last"]["confidence"].get<double>(), 0.6);
    EXPECT_EQ(program.countLog("Tap 1000001: "), 1);
    EXPECT_EQ(program.countLog("Zone z1 ("), 1);
}

TEST_F(TapRoadE2E, UnknownOrEmptyCommandsAreLoggedAndNothingElseHappens) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    startWithHooks();
    ASSERT_TRUE(Program::sendHook("Tap", "z1"));
    ASSERT_TRUE(Program::sendHook("", ""));
    ASSERT_TRUE(Program::sendHookPayload("@a{ss} {}"));
    ASSERT_TRUE(Program::sendHookPayload("{'cmd': <1>, 'label': <'z1'>}"));
    ASSERT_TRUE(Program::sendHook("tap", "z9"));
    ASSERT_TRUE(Program::sendHook("tap", std::string(5000, 'z')));
    const Json status = settledStatus();
    EXPECT_EQ(program.countLog("Unknown test command Tap"), 1);
    // "Tap", the empty command, the empty dictionary, a command that is not text, and the marker.
    EXPECT_EQ(program.countLog("error: Unknown test command ") - program.countLog("Unknown test command ping"), 5);
    EXPECT_EQ(status["taps"], 0);
}

TEST_F(TapRoadE2E, AKeyTypedJustBeforeATapGatesItAsTyping) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    startWithHooks();
    // Key presses and releases of the keyboard right before the tap. How long the tap command takes to arrive
    // varies with the machine's load, so the keys keep coming until it was handled.
    const std::string keys = "'" + std::string(test::kDeviceKeys) + "' Shift_L";
    ASSERT_EQ(std::system(keys.c_str()), 0) << "the keyboard device took no key";
    auto started = ChildProcess::start("/bin/sh", {"-c", "while :; do " + keys + "; done"});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
    const auto typing = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    const Json status = settledStatus();
    ASSERT_EQ(status["taps"], 1);
    EXPECT_EQ(status["last"]["outcome"], "ignored");
    EXPECT_EQ(status["last"]["detail"], "Ignored: typing");
    EXPECT_EQ(program.countLog("ignored - Ignored: typing ["), 1);
}

// The media and volume keys each tap sends are no typing, so the taps that follow act too. Nor are the media keys
// of a keyboard, nor the keys other programs make up (xdotool's, through XTEST), sent right before a tap.
TEST_F(TapRoadE2E, RepeatedTapsOnMediaAndVolumeZonesAllAct) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    test::writeText(program.dataDir() / "config.json",
                    R"({"actions": {"z0": {"kind": "volumeUp"}, "z1": {"kind": "playPause"},
                        "z2": {"kind": "nextTrack"}, "z3": {"kind": "none"}}})");
    // A stand-in for a desktop's media-key daemon holds the keys, so the zones send them.
    auto started = ChildProcess::start(test::kProbeWindow, {"--class", "PelmixKeys", "--grab", "media"});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
    auto daemon = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    ASSERT_TRUE(poll([] { return x11ClientHoldsMediaKeys(MediaKeyGroup::volume); }));
    startWithHooks();
    const std::vector<std::string> before{
        "true",
        "'" + std::string(test::kDeviceKeys) + "' XF86AudioRaiseVolume XF86AudioPlay",
        "xdotool key XF86AudioNext",
        "xdotool key a",
    };
    int taps = 0;
    for (const char* zone : {"z0", "z1", "z2"}) {
        for (const std::string& keys : before) {
            SCOPED_TRACE(std::string(zone) + " after " + keys);
            ASSERT_EQ(std::system(keys.c_str()), 0);
            ASSERT_TRUE(Program::sendHook("tap", zone));
            const Json status = settledStatus();
            ASSERT_EQ(status["taps"], ++taps);
            EXPECT_EQ(status["last"]["outcome"], "acted") << status["last"].dump();
        }
    }
    EXPECT_EQ(program.countLog("Ignored: typing"), 0);
}

TEST_F(TapRoadE2E, ASwitchedOffProgramRecordsNothing) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    test::writeText(program.dataDir() / "config.json", R"({"enabled": false})");
    startWithHooks();
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    const Json status = settledStatus();
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["taps"], 0);
}

TEST_F(TapRoadE2E, WithoutAModelTapsAreUntrained) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 0));
    Dataset oneZone;
    for (const auto& sample : synthetic::dataset(Grid{2, 2}, 8, 0).samples)
        if (sample.label == "z0")
            oneZone.samples.push_back(sample);
    writeDataset(oneZone);
    startWithHooks(false);
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    const Json status = settledStatus();
    EXPECT_EQ(status["trained"], false);
    ASSERT_EQ(status["taps"], 1);
    EXPECT_EQ(status["last"]["outcome"], "untrained");
    EXPECT_EQ(status["last"]["detail"], "Tap detected. Calibrate to map it to a zone");
}

TEST_F(TapRoadE2E, FiftyOneTapsKeepFiftyRecordsAndTenInTheFile) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    // Zones that do nothing, so the taps neither switch Privacy Guard nor send keys.
    test::writeText(program.dataDir() / "config.json",
                    R"({"actions": {"z0": {"kind": "none"}, "z1": {"kind": "none"}, "z2": {"kind": "none"},
                        "z3": {"kind": "none"}}})");
    startWithHooks();
    for (int i = 0; i < 51; ++i)
        ASSERT_TRUE(Program::sendHook("tap", "z3"));
    const Json status = settledStatus();
    EXPECT_EQ(status["taps"], 50);
    ASSERT_EQ(status["recent"].size(), 10u);
    EXPECT_EQ(status["recent"][0]["id"], 1000051);
    EXPECT_EQ(status["recent"][9]["id"], 1000042);
}

TEST_F(TapRoadE2E, TapsTheDetectorFindsInTheRecordingReachTheRecentList) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 8, 6));
    synth::Scene scene = restingScene(60);
    scene.taps = {{3.0, 0.2, 0.2, 40}, {4.0, 0.8, 0.8, 40}};
    ASSERT_TRUE(program.start({.scene = scene}));
    auto status = program.waitForStatus([](const Json& s) { return s.value("taps", 0) >= 2; }, 20);
    ASSERT_TRUE(status);
    ASSERT_EQ((*status)["taps"], 2);
    EXPECT_EQ((*status)["recent"][1]["id"], 1);
    EXPECT_EQ((*status)["recent"][0]["id"], 2);
}

} // namespace
} // namespace pelmix::e2e
