#include "e2e/Program.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

bool streaming(const Json& status) {
    return status.value("rate", 0.0) > 500;
}

TEST(StartupE2E, StreamsTheRecordingThenReportsTheStop) {
    // The detector measures rates only as reports arrive, over intervals of at least a second, so a stop shows when
    // the last reports come after a dropout: 3 s of reports, 3 s of none starting just after an interval closed
    // (about 40 reports over 3 s: far below 50 a second), then a last tenth of a second.
    synth::Scene scene = restingScene(6.15);
    scene.stalls = {{3.05, 3.0}};
    Program program;
    ASSERT_TRUE(program.start({.scene = scene}));

    auto status = program.waitForStatus(streaming);
    ASSERT_TRUE(status) << "no status.json";
    ASSERT_TRUE(streaming(*status)) << status->dump();
    EXPECT_EQ((*status)["lid"], 110);
    EXPECT_EQ((*status)["pid"], program.pid());
    EXPECT_EQ((*status)["samples"], 0);
    EXPECT_EQ((*status)["trained"], false);
    EXPECT_EQ((*status)["model"], "");
    EXPECT_EQ((*status)["accuracy"], -1);
    EXPECT_EQ((*status)["recent"], Json::array());
    EXPECT_FALSE(status->contains("last"));

    ASSERT_TRUE(program.waitForLog("Motion sensor stopped streaming", 15));
    const auto lines = program.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Pelmix starting, data in " + program.dataDir().string()), std::string::npos)
        << lines.front();
    EXPECT_EQ(program.countLog("Motion sensor streaming at "), 1);
    EXPECT_EQ(program.countLog("Motion sensor streaming at 8"), 1) << "the rate is about 800 Hz";
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(StartupE2E, EndsWithStatusZeroOnEachTerminationSignal) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Program program;
        ASSERT_TRUE(program.start({.scene = restingScene(30)}));
        ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; }));
        EXPECT_EQ(program.stop(signal, 1.0), 0);
    }
}

TEST(StartupE2E, ASecondInstanceOnTheSameDataExitsWithStatusOne) {
    Program first;
    ASSERT_TRUE(first.start({.scene = restingScene(30)}));
    ASSERT_TRUE(first.waitForStatus([](const Json&) { return true; }));

    Program second;
    std::filesystem::remove_all(second.dataDir());
    std::filesystem::create_directory_symlink(first.dataDir(), second.dataDir());
    ASSERT_TRUE(second.start({.scene = restingScene(30)}));
    EXPECT_EQ(second.waitForExit(10), 1);
    EXPECT_EQ(second.countLog("Pelmix is already running with data in "), 1);
    EXPECT_EQ(second.countLog("Pelmix starting"), 0);
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(StartupE2E, AFirstStartWritesTheDefaultActionsAndRemovesLeftoverTemporaries) {
    Program program;
    test::writeText(program.dataDir() / ".config.json.Ab12Cd", "half a write");
    test::writeText(program.dataDir() / "notes.txt", "not ours");
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; }));

    const Json config = Json::parse(test::readText(program.dataDir() / "config.json"));
    EXPECT_EQ(config["actions"].size(), 4u);
    EXPECT_EQ(config["detector"]["refractory"], 0.5);
    EXPECT_FALSE(std::filesystem::exists(program.dataDir() / ".config.json.Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(program.dataDir() / "notes.txt"));
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(StartupE2E, TestHooksNeedADataDirectory) {
    Program program;
    const auto home = program.dataDir().parent_path() / "xdg";
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"},
                               .scene = restingScene(30),
                               .setDataDir = false,
                               .environment = {{"XDG_DATA_HOME", home.string()}}}));
    ASSERT_TRUE(program.waitForLog("Pelmix starting, data in " + (home / "Pelmix").string()));
    EXPECT_TRUE(program.waitForLog("--test-hooks ignored: it needs PELMIX_DATA_DIR (a test data directory)"));
    EXPECT_EQ(program.countLog("Test hooks enabled"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);

    Program withEmptyDir;
    ASSERT_TRUE(withEmptyDir.start({.arguments = {"--test-hooks"},
                                    .scene = restingScene(30),
                                    .setDataDir = false,
                                    .environment = {{"PELMIX_DATA_DIR", ""}, {"XDG_DATA_HOME", home.string()}}}));
    EXPECT_TRUE(withEmptyDir.waitForLog("Test hooks enabled"));
    EXPECT_EQ(withEmptyDir.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
