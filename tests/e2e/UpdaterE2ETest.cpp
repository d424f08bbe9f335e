#include "e2e/Program.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

TEST(UpdaterE2E, StartsAndLogsWhenTMPDIRNamesAMissingFolder) {
    Program program;
    const std::string missing = (program.dataDir().parent_path() / "no such folder").string();
    ASSERT_TRUE(program.start({.scene = restingScene(30), .environment = {{"TMPDIR", missing}}}));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; })) << "no status.json";
    EXPECT_TRUE(program.waitForLog("The temporary folder " + missing + " isn't usable", 10));
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(UpdaterE2E, ASwapThatFailedAfterTheLastRunIsLoggedAtStart) {
    Program program;
    const std::string line = "Couldn't move the update into /opt/Pelmix.app; the previous version was put back";
    test::writeText(program.dataDir() / "update.log", line + "\n");
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    EXPECT_TRUE(program.waitForLog("Update failed: " + line, 10));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; })) << "no status.json";
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(program.dataDir() / "update.log"));
}

} // namespace
} // namespace pelmix::e2e
