/*
 * Runs the real program against a resting scene or a recording and judges it by what it leaves
 * outside itself: the status file, the log, the data directory and the exit status. Each case
 * prepares its Program's data directory before start(), since the program acts on what it finds
 * there as it comes up. It then waits for a status or a log line before it looks at anything else,
 * because the program runs beside the test. Cases that check for the absence of a line or a file
 * do so only after such a wait.
 */
#include "e2e/Program.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace pelmix::e2e {
namespace {

// A status without a rate counts as 0, so one written before the sensor delivers is not streaming.
// 500 leaves room below the roughly 800 Hz expected of a running sensor.
bool streaming(const Json& status) {
    return status.value("rate", 0.0) > 500;
}

TEST(StartupE2E, StreamsTheRecordingThenReportsTheStop) {
    Program program;
    ASSERT_TRUE(program.start({.scene = restingScene(6)}));

    // The result is checked twice, for a status at all and then for its rate, so that a failure
    // tells a missing file from a sensor that is too slow.
    auto status = program.waitForStatus(streaming);
    ASSERT_TRUE(status) << "no status.json";
    ASSERT_TRUE(streaming(*status)) << status->dump();
    EXPECT_EQ((*status)["lid"], 110);
    EXPECT_EQ((*status)["pid"], program.pid());
    // Nothing was stored in the data directory, so these are the values of an untrained start. The
    // accuracy is -1 because 0 could be a real result, and "last" is left out entirely until there
    // is a tap.
    EXPECT_EQ((*status)["samples"], 0);
    EXPECT_EQ((*status)["trained"], false);
    EXPECT_EQ((*status)["model"], "");
    EXPECT_EQ((*status)["accuracy"], -1);
    EXPECT_EQ((*status)["recent"], Json::array());
    EXPECT_FALSE(status->contains("last"));

    ASSERT_TRUE(program.waitForLog("Motion sensor stopped streaming", 15));
    const auto lines = program.logLines();
    // The session is named first, once, as it is probed before anything else starts.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Session: X11"), std::string::npos) << lines[0];
    // The start names the data directory before the sensor streams (the facilities chosen for the session may
    // be named between the two).
    const auto named = [&](const std::string& text) {
        // Yields lines.end() for a text that is not in the log. That compares greater than every
        // found line, so the order check below would pass without a streaming line; the count
        // after it rules that out.
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto start = named("Pelmix starting, data in " + program.dataDir().string());
    EXPECT_NE(start, lines.end());
    EXPECT_LT(start, named("Motion sensor streaming at "));
    EXPECT_EQ(program.countLog("Motion sensor streaming at "), 1);
    // Matches on the first digit of the rate: 803 counts, 799 does not.
    EXPECT_EQ(program.countLog("Motion sensor streaming at 8"), 1) << "the rate is about 800 Hz";
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(StartupE2E, TheShippedRecordingPlayedToItsEndReportsTheSensorStopped) {
    Program program;
    ASSERT_TRUE(program.start({.recording = std::filesystem::path(test::kFixturesDir) / "recordings/four-taps.txt"}));
    const auto playing = program.waitForStatus(streaming);
    ASSERT_TRUE(playing && streaming(*playing)) << "never streamed";
    // Five seconds of reports, the first streaming status at least a second into them: the rate is 0 by two
    // seconds after the end.
    const double end = (*playing)["time"].get<double>() + 4;
    // The default is -1 here, not 0, so that a status without a rate is not taken for a stopped
    // sensor.
    const auto stopped = program.waitForStatus([](const Json& s) { return s.value("rate", -1.0) == 0; }, 15);
    ASSERT_TRUE(stopped && (*stopped)["rate"] == 0) << (stopped ? stopped->dump() : "no status");
    EXPECT_LE((*stopped)["time"].get<double>(), end + 2);
    ASSERT_TRUE(program.waitForLog("Motion sensor stopped streaming", 5));
    // Later refreshes keep it at 0 and log it no more.
    const double later = (*stopped)["time"].get<double>() + 3;
    const auto after = program.waitForStatus([later](const Json& s) { return s.value("time", 0.0) >= later; }, 10);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["rate"], 0);
    EXPECT_EQ(program.countLog("Motion sensor stopped streaming"), 1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(StartupE2E, EndsWithStatusZeroOnEachTerminationSignal) {
    // The default action of each of these signals is to kill the process, so a status of 0 means
    // that the program caught the signal and ended by itself. Any first status will do as the sign
    // that it is up.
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
    // The directory has to go first, as a symlink cannot be created over an existing path. The two
    // programs then have different paths to one directory, so comparing path texts would not
    // reveal the clash.
    std::filesystem::remove_all(second.dataDir());
    std::filesystem::create_directory_symlink(first.dataDir(), second.dataDir());
    ASSERT_TRUE(second.start({.scene = restingScene(30)}));
    EXPECT_EQ(second.waitForExit(10), 1);
    EXPECT_EQ(second.countLog("Pelmix is already running with data in "), 1);
    // The refusal comes before the start line, so the second instance never reports itself as
    // started.
    EXPECT_EQ(second.countLog("Pelmix starting"), 0);
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(StartupE2E, AFirstStartWritesTheDefaultActionsAndRemovesLeftoverTemporaries) {
    Program program;
    // A leftover has the form of a dot, the name of the file being written, a dot and six
    // characters.
    test::writeText(program.dataDir() / ".config.json.Ab12Cd", "half a write");
    test::writeText(program.dataDir() / "notes.txt", "not ours");
    // Short hidden names that are not ours stay and never stop the start.
    std::filesystem::create_directory(program.dataDir() / "profiles");
    // Both names have that same form, but "ab" and "a" are not files the program writes, so the
    // form alone must not be enough for removal.
    test::writeText(program.dataDir() / ".ab.c12345", "not ours");
    test::writeText(program.dataDir() / "profiles" / ".a.abcdef", "not ours");
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; }));
    EXPECT_TRUE(std::filesystem::exists(program.dataDir() / ".ab.c12345"));
    EXPECT_TRUE(std::filesystem::exists(program.dataDir() / "profiles" / ".a.abcdef"));

    // The test put no config.json here, so whatever is parsed was written by the program itself.
    const Json config = Json::parse(test::readText(program.dataDir() / "config.json"));
    EXPECT_EQ(config["actions"].size(), 4u);
    EXPECT_EQ(config["detector"]["refractory"], 0.5);
    EXPECT_FALSE(std::filesystem::exists(program.dataDir() / ".config.json.Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(program.dataDir() / "notes.txt"));
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(StartupE2E, WithoutTheInstanceLockNoLeftoverIsRemoved) {
    Program program;
    // A folder where the lock file belongs: the lock cannot be opened, for a reason other than another instance.
    std::filesystem::create_directory(program.dataDir() / ".pelmix.lock");
    test::writeText(program.dataDir() / ".config.json.Ab12Cd", "maybe another instance's save");
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; }));
    // The program starts all the same, but without the lock it cannot know whether another
    // instance is still writing the temporary. The same file name is removed in the case above,
    // where the lock was obtained.
    EXPECT_EQ(program.countLog("Couldn't lock the data directory " + program.dataDir().string()), 1);
    EXPECT_TRUE(std::filesystem::exists(program.dataDir() / ".config.json.Ab12Cd"));
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(StartupE2E, TestHooksNeedADataDirectory) {
    Program program;
    // With no data directory set, the program falls back to XDG_DATA_HOME. Pointing that beside
    // the test's own directory keeps the run away from the user's real data.
    const auto home = program.dataDir().parent_path() / "xdg";
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"},
                               .scene = restingScene(30),
                               .setDataDir = false,
                               .environment = {{"XDG_DATA_HOME", home.string()}}}));
    ASSERT_TRUE(program.waitForLog("Pelmix starting, data in " + (home / "Pelmix").string()));
    EXPECT_TRUE(program.waitForLog("--test-hooks ignored: it needs PELMIX_DATA_DIR (a test data directory)"));
    // Checked after the "ignored" line, when the decision about the hooks has already been made.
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

TEST(StartupE2E, TestHooksWithoutASessionBusAreLoggedAsNotInstalled) {
    Program program;
    // Nothing creates this socket, so connecting to the session bus has to fail.
    const auto socket = program.dataDir().parent_path() / "no-bus";
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"},
                               .scene = restingScene(30),
                               .environment = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string()}}}));
    ASSERT_TRUE(program.waitForLog("Test hooks could not be installed: "));
    const auto lines = program.logLines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Test hooks could not be installed: ") != std::string::npos;
    });
    ASSERT_NE(line, lines.end());
    // The search for ": " begins at "installed", because a prefix such as "error: " may come
    // earlier in the line. Adding 2 gives the index where the reason starts; a line that ends
    // right after "installed: " has exactly that size and fails.
    EXPECT_GT(line->size(), line->find(": ", line->find("installed")) + 2) << "with the reason: " << *line;
    EXPECT_EQ(program.countLog("Test hooks enabled"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
