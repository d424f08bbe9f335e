// Recognised taps perform their zones' actions for real: the desktop moves, a Shortcut runs, an application starts.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/CommandOutput.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/process/ChildProcess.h"
#include "platform/workspace/WindowSystem.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace pelmix::e2e {
namespace {

namespace fs = std::filesystem;

std::string lastLines(const std::vector<std::string>& lines, std::size_t count) {
    std::string out;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        out += lines[i] + "\n";
    return out;
}

class ZoneActionsE2E : public ::testing::Test {
protected:
    ZoneActionsE2E() {
        fs::create_directories(home / "config/Pelmix/Shortcuts");
        test::writeText(home / "config/Pelmix/Shortcuts/Write Mark",
                        "#!/bin/sh\necho tapped > '" + mark.string() + "'\n");
        fs::permissions(home / "config/Pelmix/Shortcuts/Write Mark", fs::perms::owner_all);
        fs::create_directories(home / "data/applications");
        test::writeText(
            home / "data/applications/pelmix-probe.desktop",
            "[Desktop Entry]\nType=Application\nName=Pelmix Probe\nExec=" + std::string(test::kProbeWindow) +
                " --class PelmixProbe --instance pelmix-probe --lifetime 60\n");
    }
    ~ZoneActionsE2E() override {
        // The notes applications a tap started are not our children: ended by the process ids their windows carry.
        for (const auto& window : windows->windows())
            if (window.pid > 0 &&
                (window.wmClass == "PelmixProbe" || window.wmClass == "Gnote" || window.wmClass == "xpad"))
                ::kill(static_cast<pid_t>(window.pid), SIGTERM);
        windows->switchToDesktop(0);
    }

    bool probeShown() {
        const auto list = windows->windows();
        return std::any_of(list.begin(), list.end(), [](const WindowInfo& w) { return w.wmClass == "PelmixProbe"; });
    }

    void startProgram() {
        ASSERT_TRUE(program.start({.arguments = {"--test-hooks"},
                                   .scene = restingScene(60),
                                   .environment = {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                   {"XDG_DATA_HOME", (home / "data").string()}}}));
        ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
        ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60));
        ASSERT_TRUE(program.waitForHooks());
    }

    // Without a tray the program opens its settings window at start, which takes the keyboard: wait for it, then
    // give the focus back to `window`.
    void focusAfterStart(pid_t owner) {
        ASSERT_TRUE(program.waitForLog("No system tray"));
        poll([&] {
            const auto list = windows->windows();
            return std::any_of(list.begin(), list.end(), [&](const WindowInfo& w) { return w.pid == program.pid(); });
        });
        ASSERT_TRUE(poll([&] {
            for (const auto& w : windows->windows())
                if (w.pid == owner) {
                    if (w.id == windows->activeWindow())
                        return true;
                    windows->activate(w.id);
                }
            return false;
        }));
    }

    // Another window in front with the keyboard, as the user's work would be.
    std::unique_ptr<ChildProcess> otherWindowInFront() {
        auto started = ChildProcess::start(test::kProbeWindow, {"--class", "PelmixOther", "--title", "Other"});
        if (!std::holds_alternative<std::unique_ptr<ChildProcess>>(started)) {
            ADD_FAILURE() << std::get<std::string>(started);
            return nullptr;
        }
        auto other = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
        EXPECT_TRUE(poll([&] {
            for (const auto& w : windows->windows())
                if (w.pid == other->pid()) {
                    if (w.id == windows->activeWindow())
                        return true;
                    windows->activate(w.id);
                }
            return false;
        }));
        return other;
    }
    // The ids of the windows of WM_CLASS class `wmClass`.
    std::set<WindowID> windowsOfClass(const std::string& wmClass) {
        std::set<WindowID> ids;
        for (const auto& w : windows->windows())
            if (w.wmClass == wmClass)
                ids.insert(w.id);
        return ids;
    }

    Program program;
    fs::path home = program.dataDir().parent_path() / "home";
    fs::path mark = home / "mark";
    std::unique_ptr<WindowSystem> windows = makeWindowSystem();
};

TEST_F(ZoneActionsE2E, TapsMoveTheDesktopRunTheShortcutAndStartTheApplication) {
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z0", {ActionKind::desktopRight}},
                      {"z1", {ActionKind::desktopLeft}},
                      {"z2", {ActionKind::runShortcut, std::nullopt, std::nullopt, "Write Mark"}},
                      {"z3", {ActionKind::openApp, "pelmix-probe", "Pelmix Probe"}}};
    Store(program.dataDir()).save(config);
    ASSERT_EQ(windows->desktopCount(), 4);
    windows->switchToDesktop(0);
    ASSERT_TRUE(poll([&] { return windows->currentDesktop() == 0; })) << windows->currentDesktop().value_or(-1);

    startProgram();

    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([&] { return windows->currentDesktop() == 1; }));
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([&] { return windows->currentDesktop() == 2; }));
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(poll([&] { return windows->currentDesktop() == 1; }));

    ASSERT_TRUE(Program::sendHook("tap", "z2"));
    EXPECT_TRUE(poll([&] { return fs::exists(mark) && test::readText(mark) == "tapped\n"; }));

    ASSERT_TRUE(Program::sendHook("tap", "z3"));
    EXPECT_TRUE(poll([&] { return probeShown(); }));

    auto status = program.waitForStatus([](const Json& s) { return s.contains("recent") && s["recent"].size() >= 5; });
    ASSERT_TRUE(status);
    for (const auto& record : (*status)["recent"])
        EXPECT_EQ(record["outcome"], "acted") << record.dump();
    EXPECT_EQ(program.countLog("Shortcut Write Mark failed"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// A Shortcut that is still running when the program ends runs on to its end.
TEST_F(ZoneActionsE2E, AShortcutStillRunningAtTheEndOfTheProgramFinishes) {
    const fs::path first = home / "first", second = home / "second";
    test::writeText(home / "config/Pelmix/Shortcuts/Slow Marks", "#!/bin/sh\necho started > '" + first.string() +
                                                                     "'\nsleep 3\necho finished > '" + second.string() +
                                                                     "'\n");
    fs::permissions(home / "config/Pelmix/Shortcuts/Slow Marks", fs::perms::owner_all);
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z2", {ActionKind::runShortcut, std::nullopt, std::nullopt, "Slow Marks"}}};
    Store(program.dataDir()).save(config);
    startProgram();
    ASSERT_TRUE(Program::sendHook("tap", "z2"));
    ASSERT_TRUE(poll([&] { return fs::exists(first) && test::readText(first) == "started\n"; }));
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(second)) << "the Shortcut was still running at the end";
    EXPECT_TRUE(poll([&] { return fs::exists(second) && test::readText(second) == "finished\n"; }, 30));
    EXPECT_EQ(program.countLog("Slow Marks failed"), 0);
}

// The titles of the notes gnote keeps in `dataHome`, sorted.
std::vector<std::string> gnoteTitles(const fs::path& dataHome) {
    std::vector<std::string> titles;
    std::error_code error;
    for (fs::directory_iterator it(dataHome / "gnote", error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".note")
            continue;
        const std::string text = test::readText(it->path());
        const auto start = text.find("<title>"), stop = text.find("</title>");
        if (start != std::string::npos && stop != std::string::npos && stop > start)
            titles.push_back(text.substr(start + 7, stop - start - 7));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// A New Note tap makes a note in the real gnote through its own switch: each tap one more, no key, no window
// waited for.
TEST_F(ZoneActionsE2E, NewNoteTapsMakeNotesInGnote) {
    if (test::commandOutput("command -v gnote").empty())
        GTEST_SKIP() << "gnote is not installed";
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z1", {ActionKind::newNote}}};
    Store(program.dataDir()).save(config);
    startProgram();
    auto hasNote = [&](const std::string& title) {
        const auto titles = gnoteTitles(home / "data");
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    };
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(poll([&] { return hasNote("New Note 1"); }, 30))
        << ::testing::PrintToString(gnoteTitles(home / "data")) << "\n" << program.logText();
    ASSERT_TRUE(poll([&] { return !windowsOfClass("Gnote").empty(); }, 30));
    // gnote runs behind another window: the next note comes forward in gnote's window, with the keyboard.
    const auto other = otherWindowInFront();
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(poll([&] { return hasNote("New Note 2"); }, 30))
        << ::testing::PrintToString(gnoteTitles(home / "data"));
    EXPECT_TRUE(poll([&] { return windowsOfClass("Gnote").count(windows->activeWindow()) == 1; }, 10))
        << "the keyboard is with window " << windows->activeWindow();
    auto status = program.waitForStatus([](const Json& s) { return s.contains("recent") && s["recent"].size() >= 2; });
    ASSERT_TRUE(status);
    for (const auto& record : (*status)["recent"])
        EXPECT_EQ(record["detail"], "New Note") << record.dump();
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// A notes application whose name an owner holds that never answers: each tap ends within the bound of 5 s with its
// line in the log, and starts no program (a second gnote waits on the name's owner for ever). gnote first, then
// KNotes, once gnote is taken away.
TEST_F(ZoneActionsE2E, NewNoteTapsEndWithinTheirBoundWhenTheNotesApplicationNeverAnswers) {
    if (test::commandOutput("command -v gnote").empty())
        GTEST_SKIP() << "gnote is not installed";
    const fs::path started = home / "knotes-started";
    test::writeText(home / "data/applications/org.kde.knotes.desktop",
                    "[Desktop Entry]\nType=Application\nName=KNotes\nExec=sh -c 'echo started >> " + started.string() +
                        "'\n");
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z1", {ActionKind::newNote}}};
    Store(program.dataDir()).save(config);
    startProgram();
    // Only gnotes on this test's bus count: other desktops on the machine run their own.
    auto gnotes = [] {
        return trimmed(test::commandOutput(
            "for p in $(pgrep -x gnote); do tr '\\0' '\\n' < /proc/$p/environ 2>/dev/null"
            " | grep -qF \"$DBUS_SESSION_BUS_ADDRESS\" && echo $p; done | wc -l"));
    };
    const std::string gnotesBefore = gnotes();
    for (const std::string app : {"org.gnome.Gnote", "org.kde.knotes"}) {
        SCOPED_TRACE(app);
        if (app == "org.kde.knotes")
            test::writeText(home / "data/applications/org.gnome.Gnote.desktop",
                            "[Desktop Entry]\nType=Application\nName=Gnote\nTryExec=/nonexistent/gnote\nExec=gnote\n");
        auto silent = ChildProcess::start(test::kBusPeer, {"--name", app, "--silent"});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(silent));
        ASSERT_TRUE(poll([&] { return busNameOwned(app); }));
        for (int tap = 0; tap < 2; ++tap)
            ASSERT_TRUE(Program::sendHook("tap", "z1"));
        EXPECT_TRUE(poll([&] { return program.countLog("New note not made in " + app + ": ") == 2; }, 15))
            << lastLines(program.logLines(), 8);
        // While the owner is there: a gnote started now would wait on it.
        EXPECT_EQ(gnotes(), gnotesBefore) << "a gnote was started";
    }
    EXPECT_FALSE(fs::exists(started)) << "KNotes was started while its name had an owner";
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// xpad's first start shows its Help window; its own switch makes a pad all the same, one more at each tap.
TEST_F(ZoneActionsE2E, NewNoteTapsMakePadsInXpad) {
    if (test::commandOutput("command -v xpad").empty())
        GTEST_SKIP() << "xpad is not installed";
    // Gnote comes first in the notes applications: an entry of the user's own that fails its TryExec takes it away.
    test::writeText(home / "data/applications/org.gnome.Gnote.desktop",
                    "[Desktop Entry]\nType=Application\nName=Gnote\nTryExec=/nonexistent/gnote\nExec=gnote\n");
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z1", {ActionKind::newNote}}};
    Store(program.dataDir()).save(config);
    startProgram();
    auto pads = [&] {
        const auto list = windows->windows();
        return std::count_if(list.begin(), list.end(),
                             [](const WindowInfo& w) { return w.wmClass == "xpad" && w.title != "Help"; });
    };
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(poll([&] { return pads() == 1; }, 30)) << program.logText();
    // xpad runs behind another window: the new pad comes forward with the keyboard.
    const auto other = otherWindowInFront();
    const auto before = windowsOfClass("xpad");
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(poll([&] { return pads() == 2; }, 30)) << pads();
    EXPECT_TRUE(poll(
        [&] {
            const auto active = windows->activeWindow();
            return windowsOfClass("xpad").count(active) == 1 && before.count(active) == 0;
        },
        10))
        << "the keyboard is with window " << windows->activeWindow();
    EXPECT_EQ(program.countLog("New note not made"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// mpv's MPRIS state ("Playing", "Paused"), empty while it is not on the bus.
std::string mpvStatus() {
    const std::string reply = test::commandOutput(
        "gdbus call --session --dest org.mpris.MediaPlayer2.mpv --object-path /org/mpris/MediaPlayer2 --method "
        "org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus");
    for (const char* state : {"Playing", "Paused", "Stopped"})
        if (reply.find(state) != std::string::npos)
            return state;
    return {};
}

// The default output's volume as pactl prints it ("50%"), first channel.
std::string sinkVolume() {
    const std::string out = test::commandOutput("pactl get-sink-volume @DEFAULT_SINK@");
    const auto percent = out.find('%');
    if (percent == std::string::npos)
        return {};
    const auto start = out.rfind(' ', percent);
    return out.substr(start + 1, percent - start);
}

// No client of this desktop holds the media keys (openbox binds none): Play / Pause reaches a windowless mpv through
// MPRIS and Volume Up the default output, where a key would reach nobody.
TEST_F(ZoneActionsE2E, WhereNoClientHoldsTheMediaKeysPlayPauseReachesAWindowlessMpv) {
    // Debian's mpv and mpv-mpris, the plugin loaded by name as the player's own settings are left out.
    if (!fs::exists("/usr/bin/mpv") || !fs::exists("/etc/mpv/scripts/mpris.so"))
        GTEST_SKIP() << "mpv with mpv-mpris is not installed";
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z0", {ActionKind::playPause}}, {"z2", {ActionKind::volumeUp}}};
    Store(program.dataDir()).save(config);
    auto started = ChildProcess::start("/usr/bin/mpv", {"--no-video", "--no-config", "--no-terminal",
                                                        "--script=/etc/mpv/scripts/mpris.so",
                                                        "av://lavfi:sine=frequency=440:duration=600"});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
    auto mpv = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    ASSERT_TRUE(poll([] { return mpvStatus() == "Playing"; }, 20)) << mpvStatus();
    ASSERT_EQ(trimmed(test::commandOutput("pactl set-sink-volume @DEFAULT_SINK@ 50% && echo set")), "set");
    startProgram();

    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return mpvStatus() == "Paused"; }, 20)) << lastLines(program.logLines(), 6);
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    EXPECT_TRUE(poll([] { return mpvStatus() == "Playing"; }, 20)) << lastLines(program.logLines(), 6);
    ASSERT_TRUE(Program::sendHook("tap", "z2"));
    EXPECT_TRUE(poll([] { return sinkVolume() != "50%"; }, 20)) << sinkVolume();
    EXPECT_EQ(sinkVolume(), "56%");
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// Where a client holds the media keys (a stand-in for a desktop's media-key daemon) the keys are sent, and it gets
// them.
TEST_F(ZoneActionsE2E, WhereAClientHoldsTheMediaKeysTheZonesSendThem) {
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    AppConfig config;
    config.actions = {{"z0", {ActionKind::playPause}},
                      {"z1", {ActionKind::nextTrack}},
                      {"z2", {ActionKind::volumeUp}},
                      {"z3", {ActionKind::mute}}};
    // The input gate stays on: the keys this program sends are no typing.
    Store(program.dataDir()).save(config);
    // A focused window stands in for the desktop's media keys daemon: it holds the keys and writes down what reaches
    // it.
    const fs::path keys = home / "keys";
    auto started =
        ChildProcess::start(test::kProbeWindow, {"--class", "PelmixKeys", "--keys", keys.string(), "--grab", "media"});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
    auto probe = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    ASSERT_TRUE(poll([&] {
        const auto list = windows->windows();
        return std::any_of(list.begin(), list.end(), [&](const WindowInfo& w) {
            return w.pid == probe->pid() && w.id == windows->activeWindow();
        });
    }));
    startProgram();
    focusAfterStart(probe->pid());
    const std::vector<std::pair<std::string, std::string>> zones{{"z0", "XF86AudioPlay 0"},
                                                                 {"z1", "XF86AudioNext 0"},
                                                                 {"z2", "XF86AudioRaiseVolume 0"},
                                                                 {"z3", "XF86AudioMute 0"}};
    std::string expected;
    for (const auto& [zone, line] : zones) {
        SCOPED_TRACE(zone);
        expected += line + "\n";
        ASSERT_TRUE(Program::sendHook("tap", zone));
        EXPECT_TRUE(poll([&] { return fs::exists(keys) && test::readText(keys).size() >= expected.size(); }, 20))
            << lastLines(program.logLines(), 6);
    }
    EXPECT_EQ(test::readText(keys), expected);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
