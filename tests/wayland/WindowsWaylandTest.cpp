// Desktops and windows under each Wayland compositor (scripts/headless-desktop with PELMIX_SESSION=sway, kwin or
// mutter): Desktop Left and Right move the compositor's own current workspace, the focused native window is the
// frontmost application, and a meeting window is found by its title, brought forward and sent its camera key.
#include "actions/KeySender.h"
#include "actions/Meetings.h"
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeKeySynthesizer.h"
#include "fakes/ManualScheduler.h"
#include "fakes/SwayStandIn.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/session/Session.h"
#include "platform/session/SessionServices.h"
#include "platform/workspace/ForeignToplevelWindowSystem.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

namespace pelmix::e2e {
namespace {

std::string session() {
    const char* name = std::getenv("PELMIX_SESSION");
    return name ? name : "";
}

// The compositor's current workspace, counted from 1, as its own tools say; 0 when they cannot.
int currentWorkspace() {
    const std::string name = session();
    std::string answer;
    if (name == "sway")
        answer = run("swaymsg -t get_workspaces | python3 -c \"import json,sys\n"
                     "print(*[w['num'] for w in json.load(sys.stdin) if w['focused']])\"");
    else if (name == "kwin")
        answer = run("dbus-send --session --print-reply --dest=org.kde.KWin /KWin org.kde.KWin.currentDesktop | "
                     "sed -n 's/.*int32 //p'");
    else if (name == "mutter")
        // mutter publishes _NET_CURRENT_DESKTOP only from the first switch on (xdotool prints -1 until then): before
        // it, the first workspace shows.
        answer = std::to_string(std::max(0, std::atoi(run("xdotool get_desktop 2>/dev/null").c_str())) + 1);
    return std::atoi(trimmed(answer).c_str());
}

void showFirstWorkspace() {
    const std::string name = session();
    if (name == "sway")
        run("swaymsg 'workspace number 1' >/dev/null");
    else if (name == "kwin")
        run("dbus-send --session --type=method_call --dest=org.kde.KWin /KWin org.kde.KWin.setCurrentDesktop int32:1");
    else if (name == "mutter")
        run("xdotool set_desktop 0");
}

// The con id of the first window sway lists with this app_id; 0 when none.
WindowID swayWindow(const std::string& appID) {
    return std::strtoull(trimmed(run("swaymsg -t get_tree | python3 -c \"import json,sys\n"
                                     "def walk(n):\n"
                                     "  if n.get('app_id')=='" +
                                     appID +
                                     "': print(n['id'])\n"
                                     "  [walk(c) for c in n.get('nodes',[])+n.get('floating_nodes',[])]\n"
                                     "walk(json.load(sys.stdin))\" | head -n1"))
                             .c_str(),
                         nullptr, 10);
}

WindowID swayFocused() {
    return std::strtoull(trimmed(run("swaymsg -t get_tree | python3 -c \"import json,sys\n"
                                     "def walk(n):\n"
                                     "  if n.get('focused'): print(n['id'])\n"
                                     "  [walk(c) for c in n.get('nodes',[])+n.get('floating_nodes',[])]\n"
                                     "walk(json.load(sys.stdin))\""))
                             .c_str(),
                         nullptr, 10);
}

class WindowsWayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (session() != "sway" && session() != "kwin" && session() != "mutter")
            GTEST_SKIP() << "needs a Wayland test desktop (PELMIX_SESSION=sway|kwin|mutter)";
        showFirstWorkspace();
    }
    void TearDown() override {
        program_.stop(SIGKILL);
        for (pid_t pid : helpers_)
            ::kill(pid, SIGTERM);
        showFirstWorkspace();
    }

    // Starts a helper program in the background; stopped at the case's end.
    void spawn(const std::string& command) {
        const pid_t pid =
            static_cast<pid_t>(std::atoi(run("(exec " + command + ") >/dev/null 2>&1 & echo $!").c_str()));
        if (pid > 0)
            helpers_.push_back(pid);
    }

    // Trained on a 2×2 grid with its default zones, as a user's desktop starts it (no Qt platform named).
    void startTrained(std::map<std::string, std::string> environment = {}) {
        Store(program_.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
        environment.emplace("QT_QPA_PLATFORM", "");
        ASSERT_TRUE(
            program_.start({.arguments = {"--test-hooks"}, .scene = restingScene(90), .environment = environment}));
        ASSERT_TRUE(program_.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60))
            << program_.logText();
        ASSERT_TRUE(program_.waitForHooks());
    }

    Program program_;
    std::vector<pid_t> helpers_;
};

// The default zones of a 2×2 grid: z0 is Desktop Left, z1 Desktop Right.
TEST_F(WindowsWayland, DesktopRightShowsTheNextWorkspaceAndDesktopLeftTheOneBefore) {
    ASSERT_TRUE(poll([] { return currentWorkspace() == 1; }, 10)) << currentWorkspace();
    startTrained();

    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    ASSERT_TRUE(program_.waitForLog("-> Desktop Right", 20)) << program_.logText();
    EXPECT_EQ(program_.countLog("Desktop Right failed"), 0) << program_.logText();
    EXPECT_TRUE(poll([] { return currentWorkspace() == 2; }, 10)) << "now on " << currentWorkspace();

    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    ASSERT_TRUE(program_.waitForLog("-> Desktop Left", 20)) << program_.logText();
    EXPECT_EQ(program_.countLog("Desktop Left failed"), 0) << program_.logText();
    EXPECT_TRUE(poll([] { return currentWorkspace() == 1; }, 10)) << "now on " << currentWorkspace();
}

// sway without its IPC socket stands for the other wlroots compositors: they offer no program their workspaces.
TEST_F(WindowsWayland, WhereTheCompositorOffersNoWorkspacesDesktopRightSaysSo) {
    if (session() != "sway")
        GTEST_SKIP() << "for a wlroots compositor";
    startTrained({{"SWAYSOCK", ""}});
    ASSERT_TRUE(Program::sendHook("tap", "z1"));
    EXPECT_TRUE(
        program_.waitForLog("-> Desktop Right failed: This desktop offers Pelmix no way to switch workspaces.", 20))
        << program_.logText();
    EXPECT_EQ(currentWorkspace(), 1);
}

// A sway socket whose answers are wrong in each way a peer's can be (bars that never answer, a command's
// "success" that is no true or false, a tree too deep to walk by recursion): the program starts, says once what is
// wrong, and keeps taking taps.
TEST_F(WindowsWayland, AHostileSwaySocketNeitherHoldsNorEndsTheProgram) {
    if (session() != "sway")
        GTEST_SKIP() << "for sway";
    test::TempDir dir;
    const std::string socket = (dir / "sway.sock").string();
    test::SwayStandIn sway(socket, test::SwayStandIn::Mode::answers, [](std::uint32_t type, const std::string& payload) {
        switch (type) {
        case SwayIpc::getBarConfig:
            return payload.empty() ? SwayIpc::frame(type, R"(["bar-0","bar-1","bar-2","bar-3","bar-4","bar-5"])")
                                   : std::string();
        case SwayIpc::getWorkspaces:
            return SwayIpc::frame(type, R"([{"num":1,"focused":true}])");
        case SwayIpc::getTree:
            return SwayIpc::frame(type, test::deepSwayTree(20000));
        default:
            return SwayIpc::frame(type, R"([{"success":"yes"}])");
        }
    });
    startTrained({{"SWAYSOCK", socket}});
    EXPECT_EQ(program_.countLog("Couldn't ask sway where its bar is (sway's bar bar-0: sway did not answer within 2 s)"),
              1)
        << program_.logText();
    for (int tap = 1; tap <= 2; ++tap) {
        ASSERT_TRUE(Program::sendHook("tap", "z1"));
        ASSERT_TRUE(poll([&] { return program_.countLog("-> Desktop Right") == tap; }, 20)) << program_.logText();
    }
    EXPECT_TRUE(program_.waitForLog(
        "Windows and desktops: sway's answer to a command has no \"success\" of true or false", 10))
        << program_.logText();
    EXPECT_EQ(program_.countLog("Windows and desktops:"), 1) << "told once";
    EXPECT_EQ(::kill(program_.pid(), 0), 0) << "still running";
    // (Its exit status is LeakSanitizer's under Wayland, which counts what libwayland-client keeps.)
    EXPECT_TRUE(program_.stop(SIGTERM)) << program_.logText();
}

class WindowsOfTheSession : public WindowsWayland {
protected:
    void SetUp() override {
        WindowsWayland::SetUp();
        if (IsSkipped())
            return;
        if (session() == "mutter")
            GTEST_SKIP() << "only X windows are seen under mutter (through its Xwayland)";
        apps_.add("wev", "Event Viewer");
        // KWin's window reports arrive over D-Bus, through Qt's event loop.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc_, argv_); // kept to the end of the run, as Qt wants

        windows_ = chooseWindowSystem(probeSession());
    }

    void TearDown() override {
        windows_.reset();
        WindowsWayland::TearDown();
    }

    // The window of this app id: sway's con id, else the window system's own id for it; 0 when none.
    WindowID windowOf(const std::string& appID) {
        if (session() == "sway")
            return swayWindow(appID);
        for (const auto& window : windows_->windows())
            if (window.wmClass == appID)
                return window.id;
        return 0;
    }
    // sway is asked with swaymsg; KWin's own reports of its active window are read through the window system.
    void focus(WindowID window) {
        if (session() == "sway")
            run("swaymsg '[con_id=" + std::to_string(window) + "] focus' >/dev/null");
        else
            windows_->activate(window);
    }
    WindowID focused() { return session() == "sway" ? swayFocused() : windows_->activeWindow(); }

    // Polls with Qt's events handled meanwhile.
    template <class F> bool pollEvents(F accept, double seconds) {
        return poll(
            [&] {
                QCoreApplication::processEvents();
                return accept();
            },
            seconds);
    }

    static inline int argc_ = 1;
    static inline char arg0_[] = "pelmix_wayland_tests";
    static inline char* argv_[] = {arg0_, nullptr};
    test::FakeApplications apps_;
    std::unique_ptr<WindowSystem> windows_;
};

TEST_F(WindowsOfTheSession, TheFocusedNativeWindowIsTheFrontmostApplication) {
    Workspace workspace(*windows_, apps_, Meetings::knownIDs());
    spawn("wev");
    if (session() == "sway") {
        ASSERT_TRUE(poll([] { return swayWindow("wev") != 0; }, 30)) << "wev never showed";
        const WindowID wev = swayWindow("wev");
        run("swaymsg '[con_id=" + std::to_string(wev) + "] focus' >/dev/null");
        ASSERT_TRUE(poll([&] { return swayFocused() == wev; }, 10));
        ASSERT_TRUE(workspace.frontmost());
        EXPECT_EQ(workspace.frontmost()->window, wev);
    }
    // KWin gives a new window the focus.
    std::optional<RunningApp> front;
    ASSERT_TRUE(pollEvents([&] { return (front = workspace.frontmost()) && front->bundleID == "wev"; }, 30))
        << (front ? front->name : "no frontmost application");
    EXPECT_EQ(front->name, "Event Viewer");
    EXPECT_GT(front->pid, 0);
}

TEST_F(WindowsOfTheSession, AMeetingWindowIsFoundByItsTitleBroughtForwardAndSentItsCameraKey) {
    spawn(std::string(test::kBrightWindow) + " --app-id google-chrome --title 'Weekly sync - Meet - Google Chrome'"
                                             " --lifetime 120");
    ASSERT_TRUE(pollEvents([&] { return windowOf("google-chrome") != 0; }, 30)) << "the meeting never showed";
    spawn("wev");
    ASSERT_TRUE(pollEvents([&] { return windowOf("wev") != 0; }, 30)) << "wev never showed";
    const WindowID meeting = windowOf("google-chrome"), wev = windowOf("wev");
    focus(wev);
    ASSERT_TRUE(pollEvents([&] { return focused() == wev; }, 10));

    Workspace workspace(*windows_, apps_, Meetings::knownIDs());
    test::FakeKeySynthesizer synth;
    KeySender keys(synth);
    test::ManualScheduler scheduler;
    auto meetings = makeMeetings(workspace, keys, scheduler);
    std::optional<MeetingTarget> found;
    meetings->locate([&](std::optional<MeetingTarget> target) { found = target; });
    scheduler.advance(0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Google Meet (Google Chrome)");
    EXPECT_EQ(found->window, meeting);
    EXPECT_TRUE(pollEvents([&] { return focused() == meeting; }, 10)) << "the meeting window was not brought forward";

    // The camera key goes to the meeting once it is the focused window again.
    focus(wev);
    ASSERT_TRUE(pollEvents([&] { return focused() == wev; }, 10));
    std::optional<bool> pressed;
    meetings->toggleCamera(*found, [&](bool sent) { pressed = sent; });
    // The compositor's answers come while the passes wait.
    pollEvents(
        [&] {
            scheduler.advance(0.05);
            return pressed.has_value();
        },
        10);
    EXPECT_EQ(pressed, true);
    EXPECT_EQ(focused(), meeting);
    EXPECT_EQ(synth.taps, (std::vector<test::FakeKeySynthesizer::Tap>{{"e", kModControl}}));
}

// The list wlroots compositors other than sway give: sway offers it too.
TEST_F(WindowsOfTheSession, TheForeignToplevelListNamesTheActiveWindowAndActivatesAnother) {
    if (session() != "sway")
        GTEST_SKIP() << "for a wlroots compositor";
    auto toplevels = makeForeignToplevelWindowSystem();
    ASSERT_TRUE(toplevels) << "sway offers zwlr_foreign_toplevel_manager_v1";
    spawn(std::string(test::kBrightWindow) + " --app-id pelmix-other --title Other --lifetime 120");
    spawn("wev");
    ASSERT_TRUE(poll([] { return swayWindow("pelmix-other") != 0 && swayWindow("wev") != 0; }, 30));
    const WindowID other = swayWindow("pelmix-other"), wev = swayWindow("wev");
    run("swaymsg '[con_id=" + std::to_string(wev) + "] focus' >/dev/null");
    auto activeAppID = [&] {
        const WindowID active = toplevels->activeWindow();
        for (const auto& window : toplevels->windows())
            if (window.id == active)
                return window.wmClass;
        return std::string();
    };
    ASSERT_TRUE(poll([&] { return activeAppID() == "wev"; }, 10)) << activeAppID();
    const auto list = toplevels->windows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().wmClass, "wev") << "the active window is on top";
    EXPECT_EQ(list.back().title, "Other");
    EXPECT_EQ(list.back().pid, 0) << "the protocol names no process";

    EXPECT_TRUE(toplevels->activate(list.back().id));
    EXPECT_TRUE(poll([&] { return swayFocused() == other; }, 10));
    EXPECT_TRUE(poll([&] { return activeAppID() == "pelmix-other"; }, 10));
    EXPECT_EQ(toplevels->desktopsUnavailable(), "This desktop offers Pelmix no way to switch workspaces.");

    run("swaymsg '[con_id=" + std::to_string(other) + "] kill' >/dev/null");
    EXPECT_TRUE(poll([&] { return toplevels->windows().size() == 1; }, 10)) << "a closed window stays listed";
}

} // namespace
} // namespace pelmix::e2e
