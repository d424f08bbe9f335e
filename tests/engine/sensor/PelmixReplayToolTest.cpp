/*
 * Runs the replay tool on recordings and checks its exit code, its output lines, which are JSON,
 * and its error text. Good recordings are synthesized from a scene of taps and written to a
 * temporary folder, so the expected times and counts follow from the scene. The tests are built
 * only when PELMIX_HAS_REPLAY_TOOL is defined.
 */
#include "engine/records/Json.h"
#include "fakes/SyntheticRecording.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "fakes/ToolRun.h"

#include <gtest/gtest.h>

#ifdef PELMIX_HAS_REPLAY_TOOL

namespace pelmix {
namespace {

using test::ToolRun;

ToolRun runTool(const test::TempDir& dir, const std::string& arguments) {
    return test::runTool(test::kReplayTool, dir, arguments);
}

TEST(PelmixReplayTool, PrintsOneLinePerTapThenASummary) {
    synth::Scene scene;
    scene.seconds = 4;
    scene.taps = {{1.5, 0.3, 0.3, 30}, {2.5, 0.7, 0.6, 20}};
    test::TempDir dir;
    ASSERT_TRUE(synth::writeRecording((dir / "two.txt").string(), synth::synthesize(scene)));

    const ToolRun run = runTool(dir, (dir / "two.txt").string() + " --windows");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // One line for each of the two taps, then the summary. This is an ASSERT because the lines are
    // indexed below.
    ASSERT_EQ(run.lines.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json e = Json::parse(run.lines[static_cast<std::size_t>(i)]);
        EXPECT_EQ(e["id"], i + 1);
        // Allows two gyro samples at 800 per second, which is 2.5 ms.
        EXPECT_NEAR(e["time"].get<double>(), scene.taps[static_cast<std::size_t>(i)].time, 2.0 / 800);
        EXPECT_EQ(e["lid"], 110);
        EXPECT_TRUE(e["gated"].is_null());
        EXPECT_TRUE(e["gateDetail"].is_null());
        for (const char* key : {"peakG", "peakA", "threshold", "noise", "preMotion"})
            EXPECT_TRUE(e[key].is_number()) << key;
        // At 800 gyro samples per second, 160 of them cover 0.2 s around the tap.
        EXPECT_EQ(e["g"].size(), 160u);
        EXPECT_EQ(e["a"][0].size(), 3u);
    }
    const Json summary = Json::parse(run.lines[2])["summary"];
    EXPECT_EQ(summary["taps"], 2);
    // The 4 s scene holds 4 times 800 gyro reports and 4 times 400 accelerometer reports, give or
    // take one at the ends.
    EXPECT_NEAR(summary["gyroReports"].get<double>(), 3200, 1);
    EXPECT_NEAR(summary["accelReports"].get<double>(), 1600, 1);
    EXPECT_NEAR(summary["gyroRate"].get<double>(), 800, 10);
    EXPECT_NEAR(summary["accelRate"].get<double>(), 400, 10);
    EXPECT_GT(summary["nsPerSample"].get<double>(), 0);
    for (const char* key : {"noise", "threshold"})
        EXPECT_TRUE(summary[key].is_number()) << key;

    // Without --windows the same lines come out, but the tap lines lack the sample windows.
    const ToolRun plain = runTool(dir, (dir / "two.txt").string());
    ASSERT_EQ(plain.lines.size(), 3u);
    EXPECT_FALSE(Json::parse(plain.lines[0]).contains("g"));
}

TEST(PelmixReplayTool, ARecordingStampedWithWallClockTimesEnds) {
    synth::Scene scene;
    scene.seconds = 3;
    scene.taps = {{1.5, 0.3, 0.3, 30}};
    std::vector<hid::RecordingLine> lines = synth::synthesize(scene);
    // Moves the whole recording to epoch-sized times, far from zero. The replay must still end,
    // and the tap must keep its shifted time to within two samples.
    for (hid::RecordingLine& line : lines)
        line.time += 1765000000;
    test::TempDir dir;
    ASSERT_TRUE(synth::writeRecording((dir / "epoch.txt").string(), lines));
    const ToolRun run = runTool(dir, (dir / "epoch.txt").string());
    EXPECT_EQ(run.exitCode, 0);
    // Exactly one reopen message is expected on the error output, and the exit code stays 0
    // despite it.
    EXPECT_EQ(run.errors, "Reopening motion sensor (no data for 5 s)\n");
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_NEAR(Json::parse(run.lines[0])["time"].get<double>(), 1765000001.5, 2.0 / 800);
}

TEST(PelmixReplayTool, ABadFileExitsWithTwoAndTheMessage) {
    test::TempDir dir;
    const std::string malformed = std::string(test::kFixturesDir) + "/recordings/malformed.txt";
    const ToolRun bad = runTool(dir, malformed);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.lines.empty());
    // The message gives path, line and reason. The 44 hex digits are two for each byte of a
    // 22-byte report. Nothing may be printed as a result before the failure.
    EXPECT_EQ(bad.errors, malformed + ":3: a report needs 44 hex digits, not 46\n");

    const ToolRun missing = runTool(dir, (dir / "none.txt").string());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.errors, (dir / "none.txt").string() + ": cannot be read (No such file or directory)\n");
    // A folder is reported with a reason of its own, apart from a missing file, though both exit
    // with 2, as does a call without arguments.
    const ToolRun folder = runTool(dir, dir.path().string());
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_EQ(folder.errors, dir.path().string() + ": cannot be read (Is a directory)\n");
    EXPECT_EQ(runTool(dir, "").exitCode, 2);
}

} // namespace
} // namespace pelmix

#endif
