// Peers of the desktop that never take a connection: the program starts all the same, says once what it waited
// for, and runs. (One that takes it and never answers is waited for longer, as KWin's first answer is slow: the
// session probe's cases show both.)
#include "e2e/Program.h"
#include "fakes/SilentSocket.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

TEST(SilentPeersE2E, AWaylandDisplayThatNeverAcceptsDoesNotHoldTheStart) {
    test::TempDir dir;
    const std::string path = (dir / "wayland-silent").string();
    test::SilentSocket silent(path, true);
    Program program;
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(30),
                               .environment = {{"WAYLAND_DISPLAY", path}}}));
    ASSERT_TRUE(program.waitForHooks(20)) << program.logText();
    EXPECT_EQ(program.countLog("Couldn't reach the Wayland display: the Wayland display " + path +
                               " did not accept the connection within 2 s; Pelmix goes on without it"),
              1)
        << program.logText();
    // Windows through the X server, which answers.
    EXPECT_EQ(program.countLog("windows through xcb"), 1) << program.logText();
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
