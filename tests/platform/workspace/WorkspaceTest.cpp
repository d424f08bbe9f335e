/*
 * Checks how Workspace matches windows to application entries, lists and launches applications,
 * and steps between desktops. The cases set up fake windows, entries and desktops, then compare
 * what Workspace answers or asks of the window system. Entries and windows are added after
 * Workspace is built, so it has to look them up when asked.
 */
#include "platform/workspace/Workspace.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeWindowSystem.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    WorkspaceTest() {
        apps.add("org.gnome.Gnote", "Gnote");
        // Named unlike the class Gnote, so that case has to match without the program's file name.
        apps.entries.back().executable = "/usr/libexec/gnote-launcher";
        apps.add("Zoom", "Zoom").startupWMClass = "zoom";
        apps.add("firefox", "Firefox");
        apps.add("org.example.Editor", "Editor").executable = "/usr/bin/fancy-edit";
    }

    test::FakeWindowSystem windows;
    test::FakeApplications apps;
    // Declared last because it is built from the two fakes above; the list holds ids known even
    // without an entry.
    Workspace workspace{windows, apps, {"teams-for-linux"}};
};

TEST_F(WorkspaceTest, WindowsBelongToTheEntryTheirClassNames) {
    struct Case {
        const char* name;
        WindowInfo window;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"StartupWMClass", {1, "zoom", "zoom"}, "Zoom"},
        {"id, letter case ignored", {2, "Firefox", "Navigator"}, "firefox"},
        {"last part of the id", {3, "Gnote", "gnote"}, "org.gnome.Gnote"},
        {"program of Exec", {4, "Fancy-edit", "fancy-edit"}, "org.example.Editor"},
        {"a known id without an entry", {5, "teams-for-linux", "teams-for-linux"}, "teams-for-linux"},
        {"nothing matches", {6, "xterm", "xterm"}, std::nullopt},
        {"no class at all", {7, "", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workspace.bundleIDOf(c.window), c.expected);
    }
}

TEST_F(WorkspaceTest, ALaunchedProcessNamesItsWindowsWhateverTheirClass) {
    apps.add("org.example.Odd", "Odd");
    auto launched = workspace.launch("org.example.Odd");
    ASSERT_TRUE(std::holds_alternative<RunningApp>(launched));
    const RunningApp app = std::get<RunningApp>(launched);
    EXPECT_EQ(app.bundleID, "org.example.Odd");
    EXPECT_EQ(app.name, "Odd");
    // The class matches no entry, so only the pid handed back by launch can tie this window to the
    // application.
    windows.open({9, "Unrelated", "unrelated", "Odd window", app.pid});
    ASSERT_TRUE(workspace.frontmost());
    EXPECT_EQ(workspace.frontmost()->bundleID, "org.example.Odd");
}

TEST_F(WorkspaceTest, RunningListsEachApplicationOnceTopmostFirst) {
    windows.open({1, "firefox", "Navigator", "one"});
    windows.open({2, "xterm", "xterm", "shell"});
    windows.open({3, "Firefox", "Navigator", "two"});
    windows.open({4, "zoom", "zoom", "toolbar", 0, false}); // not an ordinary window
    windows.open({5, "xterm", "xterm", "another shell"});
    const auto running = workspace.running();
    // From the top the windows are 5, 4, 3, 2, 1. Window 4 is not ordinary, and 1 folds into 3 as
    // the same application. The two xterm windows have no id to share, so each stays: 5, 3, 2.
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running[0].bundleID, std::nullopt);
    EXPECT_EQ(running[0].window, 5u);
    EXPECT_EQ(running[1].bundleID, "firefox");
    EXPECT_EQ(running[1].window, 3u);
    EXPECT_EQ(running[2].window, 2u);
    EXPECT_EQ(workspace.windowsOf("firefox").size(), 2u);
}

TEST_F(WorkspaceTest, FrontmostIsTheActiveWindowsApplication) {
    EXPECT_EQ(workspace.frontmost(), std::nullopt);
    windows.open({1, "firefox", "Navigator", "page"});
    windows.open({2, "zoom", "zoom", "meeting"});
    windows.active = 1;
    ASSERT_TRUE(workspace.frontmost());
    EXPECT_EQ(workspace.frontmost()->bundleID, "firefox");
    EXPECT_EQ(workspace.frontmost()->name, "Firefox");
    windows.active = 77; // focus on a window the manager does not list
    ASSERT_TRUE(workspace.frontmost());
    EXPECT_EQ(workspace.frontmost()->bundleID, std::nullopt);
}

TEST_F(WorkspaceTest, DesktopsSwitchOneStepAndStopAtBothEnds) {
    struct Case {
        int from;
        int step;
        std::vector<int> requested;
    };
    // Desktops count from 0 and 3 is the last: from 2 a step of +1 requests 3, from 3 it requests
    // nothing.
    const std::vector<Case> cases{
        {0, +1, {1}}, {1, -1, {0}}, {0, -1, {}}, {3, +1, {}}, {2, +1, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.step);
        windows.desktop = c.from;
        // The fake gathers requests, so those of the previous case must go first.
        windows.switches.clear();
        EXPECT_EQ(workspace.switchDesktop(c.step) == Workspace::DesktopSwitch::switched, !c.requested.empty());
        EXPECT_EQ(windows.switches, c.requested);
    }
    // An unknown desktop is reported apart from a step stopped at an end.
    windows.desktop = std::nullopt; // no window manager
    EXPECT_EQ(workspace.switchDesktop(+1), Workspace::DesktopSwitch::noDesktops);
}

} // namespace
} // namespace pelmix
