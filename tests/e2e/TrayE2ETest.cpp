// The program's way in: with no system tray on the desktop it says so once and opens the settings window. Under a
// Wayland session Accessibility follows the session's key route, the tap gate says once what it sees, and nothing
// says that an X11 session is needed.
#include "e2e/Program.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

TEST(TrayE2E, WithoutATrayItLogsTheWayInAndOpensTheSettings) {
    Program program;
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    ASSERT_TRUE(program.waitForLog("No system tray: open Pelmix's settings to use it", 15));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; }));
    EXPECT_EQ(program.countLog("No system tray"), 1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(TrayE2E, UnderWaylandKeysFollowTheirRouteAndTheTapGateSaysOnceWhatItSees) {
    // Qt still draws through the X server; only the session's name says Wayland. A display that does not answer
    // offers no virtual keyboard: keys go through XTEST to the X server, which offers it, so that route is trusted.
    Program program;
    ASSERT_TRUE(program.start({.scene = restingScene(30), .environment = {{"WAYLAND_DISPLAY", "wayland-0"}}}));
    // Two status files apart: the flag has been refreshed several times.
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("rate", 0.0) > 500; }));
    const auto status = program.waitForStatus([](const Json& s) { return s.value("rate", 0.0) > 500; });
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["accessibility"], true);
    EXPECT_EQ(program.countLog("Needs an X11 session"), 0);
    EXPECT_TRUE(program.waitForLog("Tap gate: the compositor offers no idle time", 5));
    EXPECT_EQ(program.countLog("Tap gate:"), 1);
    EXPECT_EQ(program.countLog("Input Monitoring not granted"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
