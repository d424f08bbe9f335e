// Peers of the desktop that take a connection and never answer: the program starts all the same, says once what
// it waited for, and runs.
#include "e2e/Program.h"
#include "fakes/SilentSocket.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

TEST(SilentPeersE2E, AWaylandDisplayThatNeverAnswersDoesNotHoldTheStart) {
    test::TempDir dir;
    const std::string path = (dir / "wayland-silent").string();
    test::SilentSocket silent(path, false);
    Program program;
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(30),
                               .environment = {{"WAYLAND_DISPLAY", path}}}));
    ASSERT_TRUE(program.waitForHooks(20)) << program.logText();
    EXPECT_EQ(program.countLog("Couldn't reach the Wayland display: the Wayland display " + path +
                               " did not answer within 2 s; Pelmix goes on without it"),
              1)
        << program.logText();
    // Windows through the X server, which answers.
    EXPECT_EQ(program.countLog("windows through xcb"), 1) << program.logText();
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
