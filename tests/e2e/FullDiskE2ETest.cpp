// The whole program on a data directory whose disk is full: taps recorded meanwhile reach the disk once there is
// room, by themselves and at the exit.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/SmallDisk.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

class FullDiskE2E : public ::testing::Test {
protected:
    Program program;
    test::SmallDisk disk{program.dataDir(), 4 * 1024 * 1024};

    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << "no disk of its own for the data directory: " << disk.error();
    }

    std::size_t storedTaps() const { return Store(program.dataDir()).loadDataset().samples.size(); }
    bool storedTapsReach(std::size_t count, double seconds = 30) const {
        return poll([&] { return storedTaps() == count; }, seconds);
    }
    // Calibration taps of zone z0, and a command whose log line shows they were all handled (hooks run in order).
    void tap(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Program::sendHook("tap", "z0"));
        const std::string marker = "tapped" + std::to_string(++sent_);
        ASSERT_TRUE(Program::sendHook(marker));
        ASSERT_TRUE(program.waitForLog("Unknown test command " + marker));
    }

private:
    int sent_ = 0;
};

TEST_F(FullDiskE2E, TapsRecordedOnAFullDiskReachItOnceThereIsRoomAndAtTheExit) {
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 0));
    ASSERT_EQ(storedTaps(), 32u);
    // Full from the start: the instance lock and the configuration's first save find no room either.
    disk.fill();
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(120)}));
    ASSERT_TRUE(program.waitForHooks());
    ASSERT_TRUE(Program::sendHook("calibrate"));
    tap(4);
    ASSERT_TRUE(program.waitForLog("Couldn't save dataset.json: No space left on device")) << program.logText();
    EXPECT_EQ(storedTaps(), 32u);

    // Room again: the taps land by themselves.
    disk.makeRoom();
    EXPECT_TRUE(storedTapsReach(36)) << program.logText();
    EXPECT_TRUE(program.waitForLog("Saved dataset.json, which couldn't be saved before"));

    // Full again, then room just before the end: the exit writes what the disk refused.
    disk.fill();
    tap(3);
    EXPECT_TRUE(poll([&] { return program.countLog("Couldn't save dataset.json: No space left on device") == 2; }, 30))
        << program.logText();
    disk.makeRoom();
    EXPECT_EQ(program.stop(SIGTERM, 10), 0);
    EXPECT_EQ(storedTaps(), 39u) << program.logText();
    EXPECT_EQ(program.countLog("before the exit"), 0) << program.logText();
}

TEST_F(FullDiskE2E, AnExitOnAFullDiskSaysWhatIsLost) {
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 0));
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(120)}));
    ASSERT_TRUE(program.waitForHooks());
    disk.fill();
    ASSERT_TRUE(Program::sendHook("calibrate"));
    tap(2);
    ASSERT_TRUE(program.waitForLog("Couldn't save dataset.json: No space left on device")) << program.logText();
    EXPECT_EQ(program.stop(SIGTERM, 10), 0);
    EXPECT_EQ(program.countLog("Couldn't save dataset.json before the exit"), 1) << program.logText();
    EXPECT_EQ(storedTaps(), 32u);
}

} // namespace
} // namespace pelmix::e2e
