// Files in the program's way that are no files to read (FIFOs), and a training long enough to be under way at the
// exit: the program starts, keeps the microphones in its hand and ends on time.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

bool muted(const std::string& source) {
    return run("pactl get-source-mute " + source).find("yes") != std::string::npos;
}

class HostileFilesE2E : public ::testing::Test {
protected:
    void SetUp() override { run("pactl set-source-mute mic1 0"); }
    void TearDown() override {
        program.stop(SIGKILL);
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 100%");
    }

    Program program;
    test::TempDir home;
};

TEST_F(HostileFilesE2E, AFifoAmongTheDesktopEntriesBlocksNeitherTheGuardNorTheExit) {
    fs::create_directories(home / "data/applications");
    ASSERT_EQ(::mkfifo((home / "data/applications/blocked.desktop").c_str(), 0600), 0);
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"},
                               .scene = restingScene(60),
                               .environment = {{"XDG_DATA_HOME", (home / "data").string()}}}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Program::sendHook("guard"));
    EXPECT_TRUE(poll([] { return muted("mic1"); }, 2)) << program.logText();
    EXPECT_EQ(program.stop(SIGTERM, 3), 0);
    EXPECT_FALSE(muted("mic1"));
}

TEST_F(HostileFilesE2E, AFifoAsTheSettingsFileIsLoggedAndLeftAlone) {
    const fs::path settings = home / "config/Pelmix/Pelmix.conf";
    fs::create_directories(settings.parent_path());
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    ASSERT_TRUE(
        program.start({.scene = restingScene(60), .environment = {{"XDG_CONFIG_HOME", (home / "config").string()}}}));
    EXPECT_TRUE(program.waitForLog("Couldn't read Pelmix.conf: not a regular file; it is kept and not overwritten"));
    EXPECT_TRUE(program.waitForStatus([](const Json& s) { return s.contains("samples"); }));
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_TRUE(fs::is_fifo(settings));
}

TEST_F(HostileFilesE2E, TerminationDuringALongTrainingEndsTheProgramOnTime) {
    // Enough taps that the start-up training runs for many seconds.
    const Dataset dataset = synthetic::dataset(Grid{3, 3}, 10, 5);
    Store(program.dataDir()).save(dataset);
    ASSERT_TRUE(program.start({.scene = restingScene(120)}));
    const auto started = program.waitForStatus([](const Json& s) { return s.contains("samples"); });
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["samples"], dataset.samples.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(program.countLog("Trained "), 0) << "the training ended before the termination: use more taps";
    const auto before = std::chrono::steady_clock::now();
    const auto status = program.stop(SIGTERM, 3);
    EXPECT_EQ(status, 0);
    if (!status) {
        program.waitForExit(300);
        ADD_FAILURE() << "ended after "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() << " s\n"
                      << program.logText();
    }
}

} // namespace
} // namespace pelmix::e2e
