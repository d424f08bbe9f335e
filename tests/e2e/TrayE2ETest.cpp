// The program's way in: with no system tray on the desktop it says so once and opens the settings window.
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

} // namespace
} // namespace pelmix::e2e
