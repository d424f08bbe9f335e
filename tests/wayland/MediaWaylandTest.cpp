// Media and volume zones under a Wayland compositor, where the desktop's default configuration binds no media keys
// (sway) or its key handler is not running (the test desktops' KWin and mutter): play or pause and the track keys
// reach a media player on the session bus, and the volume zones change the sound server's default output.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/SoundServer.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

class MediaWaylandE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const char* session = std::getenv("PELMIX_SESSION");
        if (!session || std::string(session) == "x11")
            GTEST_SKIP() << "needs a Wayland test desktop (PELMIX_SESSION=sway|kwin|mutter)";
        run("pactl set-default-sink speaker");
        run("pactl set-sink-mute speaker 0");
        run("pactl set-sink-volume speaker 50% 50%");
    }
    void TearDown() override {
        program_.stop(SIGKILL);
        for (pid_t pid : players_)
            ::kill(pid, SIGTERM);
        run("pactl set-sink-mute speaker 0");
        run("pactl set-sink-volume speaker 100% 100%");
    }

    void spawn(const std::string& command) {
        players_.push_back(
            static_cast<pid_t>(std::atoi(run("(exec " + command + ") >/dev/null 2>&1 & echo $!").c_str())));
    }
    static bool owned(const std::string& name) {
        return run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                   "org.freedesktop.DBus.ListNames")
                   .find("\"" + name + "\"") != std::string::npos;
    }

    // A stand-in player, owning org.mpris.MediaPlayer2.<name> on the session bus once this returns.
    void startPlayer(const std::string& name, const std::string& status) {
        spawn(std::string(test::kMprisPlayer) + " --name " + name + " --status " + status + " --record '" +
              calls(name).string() + "' --lifetime 120");
        ASSERT_TRUE(poll([&] { return owned("org.mpris.MediaPlayer2." + name); })) << name << " never owned its name";
    }

    fs::path calls(const std::string& name) const { return program_.dataDir().parent_path() / (name + ".calls"); }
    std::string callsOf(const std::string& name) const {
        return fs::exists(calls(name)) ? test::readText(calls(name)) : "";
    }

    // The program as a user's desktop starts it, trained, with a media or volume action on each zone.
    void start() {
        Store(program_.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
        AppConfig config;
        config.actions = {{"z0", {ActionKind::playPause}},
                          {"z1", {ActionKind::nextTrack}},
                          {"z2", {ActionKind::volumeUp}},
                          {"z3", {ActionKind::mute}}};
        Store(program_.dataDir()).save(config);
        ASSERT_TRUE(program_.start(
            {.arguments = {"--test-hooks"}, .scene = restingScene(90), .environment = {{"QT_QPA_PLATFORM", ""}}}));
        ASSERT_TRUE(program_.waitForLog("Test hooks enabled", 60)) << program_.logText();
        ASSERT_TRUE(program_.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60))
            << program_.logText();
        ASSERT_TRUE(program_.waitForHooks());
    }

    // The detail of the newest acted tap once `count` taps are recorded.
    std::string detailOfTap(std::size_t count) const {
        const auto status = program_.waitForStatus(
            [&](const Json& s) { return s.contains("recent") && s["recent"].size() >= count; }, 20);
        if (!status)
            return "no status with " + std::to_string(count) + " taps";
        const Json& newest = (*status)["recent"][0];
        return newest.value("outcome", "") + ": " + newest.value("detail", "");
    }

    Program program_;
    std::vector<pid_t> players_;
};

TEST_F(MediaWaylandE2E, PlayPauseAndNextTrackReachThePlayingOneOfTwoPlayers) {
    startPlayer("PelmixPlaying", "Playing");
    startPlayer("PelmixPaused", "Paused");
    start();

    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([&] { return callsOf("PelmixPlaying") == "PlayPause\n"; }, 10)) << detailOfTap(1) << "\n"
                                                                                     << program_.logText();
    EXPECT_EQ(detailOfTap(1), "acted: Play / Pause");
    // Paused by that, it is still the most recently active of the two.
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(poll([&] { return callsOf("PelmixPlaying") == "PlayPause\nNext\n"; }, 10)) << detailOfTap(2);
    EXPECT_EQ(callsOf("PelmixPaused"), "");
}

TEST_F(MediaWaylandE2E, VolumeUpRaisesTheDefaultOutputAndMuteTogglesIt) {
    start();
    ASSERT_TRUE(Program::sendHook("tap", "z2"));
    EXPECT_TRUE(poll(
        [] {
            return test::sinkVolumes("speaker") == std::vector<long>{36864, 36864};
        },
        10))
        << "50 % and one step of a sixteenth: " << run("pactl get-sink-volume speaker") << detailOfTap(1);
    ASSERT_TRUE(Program::sendHook("tap", "z3"));
    EXPECT_TRUE(poll([] { return test::sinkMuted("speaker"); }, 10)) << detailOfTap(2);
    ASSERT_TRUE(Program::sendHook("tap", "z3"));
    EXPECT_TRUE(poll([] { return !test::sinkMuted("speaker"); }, 10)) << detailOfTap(3);
}

TEST_F(MediaWaylandE2E, WithoutAPlayerPlayPauseSaysThatNoneRuns) {
    start();
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_EQ(detailOfTap(1), "acted: No media player is running.") << program_.logText();
}

// GNOME shows its own volume display for the keys, so where its media-key daemon runs the zone stays a key and the
// program leaves the output alone (the key itself goes through the desktop's own road: Accessibility).
TEST_F(MediaWaylandE2E, WhereGnomesMediaKeyDaemonRunsVolumeUpStaysTheDesktopsKey) {
    if (std::string(std::getenv("PELMIX_SESSION")) != "mutter")
        GTEST_SKIP() << "GNOME's media-key daemon stands in under mutter";
    spawn(std::string(test::kDesktopKeysService) + " --gnome");
    ASSERT_TRUE(poll([] { return owned("org.gnome.SettingsDaemon.MediaKeys"); }));
    start();
    ASSERT_TRUE(Program::sendHook("tap", "z2"));
    const std::string detail = detailOfTap(1);
    EXPECT_NE(detail.find("acted"), std::string::npos) << detail;
    EXPECT_EQ(test::sinkVolumes("speaker"), (std::vector<long>{32768, 32768})) << detail;
}

} // namespace
} // namespace pelmix::e2e
