// Against the headless desktop: the default output of its sound server (the null sink "speaker"), read back with
// pactl, and stand-in media players on its session bus that record the calls they get.
#include "engine/sensor/MachClock.h"
#include "fakes/EventLoop.h"
#include "fakes/SoundServer.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/media/DesktopMediaKeys.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/SoundOutput.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

namespace pelmix {
namespace {

using test::sinkMuted;
using test::sinkVolumes;

// Polls by sleeping, so no Qt events are delivered meanwhile; it suits state read through pactl.
// The condition runs at least once, and again about every 20 ms until it holds, so any side effect
// inside it is repeated.
bool pollFor(const std::function<bool()>& done, double seconds = 10) {
    const double deadline = MachClock::now() + seconds;
    while (!done()) {
        if (MachClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SoundOutputAudioTest : public ::testing::Test {
protected:
    // The sound server outlives each test, so the default sink and mute state are set afresh here.
    // The volume is left to startAt.
    void SetUp() override {
        test::commandOutput("pactl set-default-sink speaker");
        test::commandOutput("pactl set-sink-mute speaker 0");
    }
    void TearDown() override {
        test::commandOutput("pactl set-sink-volume speaker 100% 100%");
        test::commandOutput("pactl set-sink-mute speaker 0");
    }

    // Sets the speaker's channels and waits until the server reports them (PipeWire's server answers the set before
    // it shows the new volumes), then makes the first change once the output is connected.
    void startAt(const std::vector<long>& volumes, VolumeChange first) {
        std::string values;
        for (long v : volumes)
            values += " " + std::to_string(v);
        test::commandOutput("pactl set-sink-volume speaker" + values);
        // The step is relative to the current volume, so changing it before the server shows the
        // start value could step from the wrong one.
        ASSERT_TRUE(volumesBecome(volumes)) << "the server never showed" << values;
        // The poll stops at the first change that reports sent, so one step is applied however
        // many attempts the connection takes. Tests must count this step as their first.
        ASSERT_TRUE(pollFor([&] { return output->change(first) == SoundOutput::Result::sent; }))
            << "never connected to the sound server";
    }

    // Compares the channels exactly, in number, order and value, with no tolerance for rounding.
    bool volumesBecome(std::vector<long> expected) {
        return pollFor([&] { return sinkVolumes("speaker") == expected; });
    }

    // Built with the fixture, hence before SetUp runs, and new for each test. That is why startAt
    // has to allow for an output that isn't connected yet.
    std::unique_ptr<SoundOutput> output = makePulseAudioOutput();
};

TEST_F(SoundOutputAudioTest, AStepUpOrDownMovesTheDefaultOutputBySixteenthsWithinSilenceAndFullVolume) {
    struct Case {
        std::vector<long> start;
        VolumeChange change;
        std::vector<long> after; // 65536 = 100 %
    };
    // One step is 65536 / 16 = 4096, so 32768 becomes 36864 or 28672. 63570 + 4096 would pass
    // 65536, and 1966 - 4096 would fall below 0, hence the clamped results. In the unbalanced case
    // both channels grow by the same factor, not the same amount: 36864 / 32768 = 1.125, and 16384
    // * 1.125 = 18432.
    const Case cases[] = {
        {{32768, 32768}, VolumeChange::up, {36864, 36864}}, {{32768, 32768}, VolumeChange::down, {28672, 28672}},
        {{63570, 63570}, VolumeChange::up, {65536, 65536}}, // 97 %: clamped at 100 %
        {{1966, 1966}, VolumeChange::down, {0, 0}},         // 3 %: clamped at silence
        {{98304, 98304}, VolumeChange::up, {98304, 98304}}, // 150 %, set elsewhere: not lowered
        {{32768, 16384}, VolumeChange::up, {36864, 18432}}, // the balance is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start[0]) + " " + std::to_string(c.start[1]) + " change " +
                     std::to_string(static_cast<int>(c.change)));
        // startAt already makes the change under test, so the loop only has to check the result.
        startAt(c.start, c.change);
        EXPECT_TRUE(volumesBecome(c.after)) << sinkVolumes("speaker")[0];
    }
}

TEST_F(SoundOutputAudioTest, QuickChangesEachStepFromTheVolumeThePreviousOneLeftAndMuteToggles) {
    startAt({32768, 32768}, VolumeChange::up);
    // Sent straight after one another, without waiting for the server to show the previous volume.
    // With startAt's step that makes three: 32768 + 3 * 4096 = 45056. Stepping from a stale volume
    // would end lower.
    EXPECT_EQ(output->change(VolumeChange::up), SoundOutput::Result::sent);
    EXPECT_EQ(output->change(VolumeChange::up), SoundOutput::Result::sent);
    EXPECT_TRUE(volumesBecome({45056, 45056})) << "three steps from 50 %: " << sinkVolumes("speaker")[0];

    EXPECT_EQ(output->change(VolumeChange::toggleMute), SoundOutput::Result::sent);
    // SetUp unmuted the sink, so the first toggle must mute it. Waiting here keeps the second
    // toggle from passing on the state that was there before the first.
    EXPECT_TRUE(pollFor([] { return sinkMuted("speaker"); }));
    EXPECT_EQ(output->change(VolumeChange::toggleMute), SoundOutput::Result::sent);
    EXPECT_TRUE(pollFor([] { return !sinkMuted("speaker"); }));
    EXPECT_EQ(sinkVolumes("speaker"), (std::vector<long>{45056, 45056})) << "muting keeps the volume";
}

TEST_F(SoundOutputAudioTest, AChangeGoesToTheOutputThatIsTheDefaultNow) {
    startAt({32768, 32768}, VolumeChange::up);
    // Shows that the output is connected and working on the old default before the default moves.
    ASSERT_TRUE(volumesBecome({36864, 36864}));
    std::string module = test::commandOutput("pactl load-module module-null-sink sink_name=speaker2");
    // Strips the trailing newline so the module number can be appended to the unload command. If
    // the output is only blanks, find_last_not_of gives npos, npos + 1 wraps to 0 and the whole
    // string is erased, which the next assertion catches.
    module.erase(module.find_last_not_of("\n ") + 1);
    ASSERT_FALSE(module.empty());
    test::commandOutput("pactl set-sink-volume speaker2 50% 50%");
    test::commandOutput("pactl set-default-sink speaker2");
    // The server tells of its new default on its own; until it has, a change still goes to the old one.
    EXPECT_TRUE(pollFor([&] {
        // Each round sends another step down, so the number of steps that reach either sink
        // varies. The test therefore asks only that speaker2 drops below its starting 50 %, which
        // is 32768, and not for an exact volume.
        if (output->change(VolumeChange::down) != SoundOutput::Result::sent)
            return false;
        const auto volumes = sinkVolumes("speaker2");
        return !volumes.empty() && volumes[0] < 32768;
    }));
    // The poll above is an EXPECT, not an ASSERT, so these two lines run even when it fails and
    // the extra sink doesn't stay behind for later tests.
    test::commandOutput("pactl unload-module " + module);
    test::commandOutput("pactl set-default-sink speaker");
}

TEST(SoundOutputWithoutServerAudioTest, SaysTheServerCannotBeReached) {
    test::TempDir dir;
    // Must be set before the output is made. Being declared earlier, the variable and the
    // directory also outlive the output.
    test::ScopedEnv server("PULSE_SERVER", ("unix:" + (dir / "nobody-listens").string()).c_str());
    auto output = makePulseAudioOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(output->change(VolumeChange::up), SoundOutput::Result::noServer);
}

// Qt's event loop on the test's thread, which the bus connection delivers on, and helper programs on the bus.
class SessionBusAudioTest : public test::QtEventLoopTest {
protected:
    void TearDown() override { stopAll(); }

    // Use this rather than pollFor for anything that arrives over the bus connection: pollFor
    // sleeps without delivering events.
    static bool runUntil(const std::function<bool()>& condition, double seconds = 10.0) {
        return test::runEventLoopUntil(condition, seconds);
    }

    // QProcess::start doesn't wait for the program, so callers must wait for its effect on the
    // bus. The reference stays valid as the vector grows, because the vector holds pointers, but
    // ends with stopAll.
    QProcess& spawn(const QString& program, const QStringList& arguments) {
        started.push_back(std::make_unique<QProcess>());
        started.back()->start(program, arguments);
        return *started.back();
    }
    // Asks each program to end and waits up to 5 seconds for it. Tests may call this midway;
    // TearDown then finds an empty list and does nothing.
    void stopAll() {
        for (auto& process : started) {
            process->terminate();
            process->waitForFinished(5000);
        }
        started.clear();
    }

    std::vector<std::unique_ptr<QProcess>> started;
};

class MediaPlayersAudioTest : public SessionBusAudioTest {
protected:
    // Starts a stand-in player and waits until `players` follows it with that status.
    QProcess& start(const std::string& name, const std::string& status) {
        spawn(test::kMprisPlayer, {"--name", QString::fromStdString(name), "--status", QString::fromStdString(status),
                                   "--record", QString::fromStdString(record(name).string()), "--lifetime", "60"});
        const std::string bus = "org.mpris.MediaPlayer2." + name;
        // Waits for the status as well as the name, since a player could be listed before its
        // status is known. It is an EXPECT because gtest's ASSERT macros can't be used in a
        // function that returns a value.
        EXPECT_TRUE(runUntil([&] {
            const auto list = players->players();
            return std::any_of(list.begin(), list.end(), [&](const PlayerState& p) {
                return p.name == bus && p.playing == (status == "Playing");
            });
        })) << name
            << " never showed";
        return *started.back();
    }

    std::filesystem::path record(const std::string& name) const { return dir / (name + ".calls"); }
    // A record file that doesn't exist yet reads as no calls, so tests can poll from the start.
    std::string calls(const std::string& name) const {
        return std::filesystem::exists(record(name)) ? test::readText(record(name)) : "";
    }

    // TearDown stops the players before the fixture's members are destroyed, so the directory
    // outlasts the programs writing to it.
    test::TempDir dir;
    std::unique_ptr<MediaPlayers> players = makeMprisPlayers();
};

TEST_F(MediaPlayersAudioTest, CommandsGoToThePlayingPlayerThenToTheOneMostRecentlyActive) {
    EXPECT_FALSE(players->send(PlayerCommand::playPause)) << "no player runs yet";
    start("PelmixPlaying", "Playing");
    start("PelmixPaused", "Paused"); // appeared later: more recently active, but not playing

    EXPECT_TRUE(players->send(PlayerCommand::playPause));
    ASSERT_TRUE(runUntil([&] { return calls("PelmixPlaying") == "PlayPause\n"; })) << calls("PelmixPlaying");
    // It paused, which makes it the most recently active of two paused players: it gets the next ones too.
    ASSERT_TRUE(runUntil([&] {
        // The record can show the call before the new status has come over the bus. Waiting until
        // no player is playing makes the next commands depend on recent activity alone.
        const auto list = players->players();
        return std::none_of(list.begin(), list.end(), [](const PlayerState& p) { return p.playing; });
    }));
    EXPECT_TRUE(players->send(PlayerCommand::next));
    EXPECT_TRUE(players->send(PlayerCommand::previous));
    // The whole record is compared, so a repeated, missing or reordered command fails too.
    EXPECT_TRUE(runUntil([&] { return calls("PelmixPlaying") == "PlayPause\nNext\nPrevious\n"; }))
        << calls("PelmixPlaying");
    EXPECT_EQ(calls("PelmixPaused"), "");

    // The other one starts playing (its own controls): now it gets them.
    test::commandOutput("dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.PelmixPaused "
                        "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Play");
    // Waits until the choice itself has moved, as the command below would otherwise still go to
    // the first player.
    ASSERT_TRUE(runUntil([&] { return choosePlayer(players->players()) == "org.mpris.MediaPlayer2.PelmixPaused"; }));
    EXPECT_TRUE(players->send(PlayerCommand::playPause));
    // The Play comes from dbus-send above, the PlayPause from send.
    EXPECT_TRUE(runUntil([&] { return calls("PelmixPaused") == "Play\nPlayPause\n"; })) << calls("PelmixPaused");

    // Both leave: nothing to send to.
    stopAll();
    EXPECT_TRUE(runUntil([&] { return players->players().empty(); }));
    EXPECT_FALSE(players->send(PlayerCommand::playPause));
}

TEST_F(MediaPlayersAudioTest, PlayersAlreadyRunningAtStartAreFound) {
    start("PelmixEarly", "Playing");
    // start returns only once the fixture's own object lists the player, so it is surely on the
    // bus before this second object is made. The second one can't rely on seeing it appear.
    auto later = makeMprisPlayers();
    ASSERT_TRUE(runUntil([&] { return later->players().size() == 1 && later->players()[0].playing; }));
    EXPECT_TRUE(later->send(PlayerCommand::next));
    EXPECT_TRUE(runUntil([&] { return calls("PelmixEarly") == "Next\n"; })) << calls("PelmixEarly");
}

using DesktopMediaKeysAudioTest = SessionBusAudioTest;

TEST_F(DesktopMediaKeysAudioTest, TheDesktopTakesTheKeysOnlyWhileItsHandlerForThemRuns) {
    using D = MediaKeysDesktop;
    using G = MediaKeyGroup;
    struct Case {
        QStringList service; // empty: none runs
        bool kwinVolume, kwinPlayback, mutterVolume, mutterPlayback;
    };
    // Volume and playback are judged apart on KDE: kmix stands for volume only, mediacontrol for
    // playback only, and an inactive component counts like an absent one. The GNOME service takes
    // both groups.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{"--gnome"}, false, false, true, true},
        {{"--kde", "kmix"}, true, false, false, false},
        {{"--kde", "kmix", "mediacontrol=inactive"}, true, false, false, false},
        {{"--kde", "kmix=inactive", "mediacontrol"}, false, true, false, false},
        {{"--kde"}, false, false, false, false}, // KWin's own service, without Plasma's components
    };
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service.join(' ').toStdString());
        QString owned;
        if (!c.service.isEmpty()) {
            spawn(test::kDesktopKeysService, c.service);
            owned = c.service[0] == "--gnome" ? "org.gnome.SettingsDaemon.MediaKeys" : "org.kde.kglobalaccel";
            ASSERT_TRUE(runUntil([&] { return bus->isServiceRegistered(owned).value(); })) << "never on the bus";
        }
        // Both desktops are asked in every case, so a service of one must not count for the other:
        // with --gnome running, the KDE answers stay false.
        EXPECT_EQ(desktopHandlesMediaKeys(D::kde, G::volume), c.kwinVolume);
        EXPECT_EQ(desktopHandlesMediaKeys(D::kde, G::playback), c.kwinPlayback);
        EXPECT_EQ(desktopHandlesMediaKeys(D::gnome, G::volume), c.mutterVolume);
        EXPECT_EQ(desktopHandlesMediaKeys(D::gnome, G::playback), c.mutterPlayback);
        EXPECT_FALSE(desktopHandlesMediaKeys(D::none, G::volume));
        stopAll();
        if (!owned.isEmpty()) {
            // Four cases in a row use the same KDE bus name. Without this wait, the next case
            // could take the old registration for its own service and query a handler that is
            // going away.
            ASSERT_TRUE(runUntil([&] { return !bus->isServiceRegistered(owned).value(); }));
        }
    }
}

} // namespace
} // namespace pelmix
