// The program's exit stays within its bound of 2 s with large datasets: while a training of thousands of taps runs,
// and after a calibration tap whose save has already been written.
#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace pelmix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How long the program takes to end after SIGTERM, when it ends with status 0 within `seconds`.
std::optional<double> secondsToExit(Program& program, double seconds) {
    const auto before = Clock::now();
    const auto status = program.stop(SIGTERM, seconds);
    if (status != 0)
        return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - before).count();
}

// The dataset file the program reads, written straight from the samples: encoding thousands of taps through JSON
// values takes the test build minutes. Numbers are written in their shortest form that reads back exactly.
void writeDataset(const std::filesystem::path& file, const Dataset& dataset) {
    std::string out;
    const auto number = [&out](double v) {
        char text[32];
        out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
    };
    const auto rows = [&](const StoredRows& stored) {
        out += '[';
        for (std::size_t r = 0; r < stored.size(); ++r) {
            out += r ? ",[" : "[";
            for (std::size_t k = 0; k < stored[r].size(); ++k) {
                if (k)
                    out += ',';
                number(stored[r][k]);
            }
            out += ']';
        }
        out += ']';
    };
    out += "{\"grid\":{\"cols\":" + std::to_string(dataset.grid.cols) + ",\"rows\":" +
           std::to_string(dataset.grid.rows) + "},\"samples\":[";
    for (std::size_t i = 0; i < dataset.samples.size(); ++i) {
        const TapSample& s = dataset.samples[i];
        out += i ? ",{\"a\":" : "{\"a\":";
        rows(s.a);
        out += ",\"g\":";
        rows(s.g);
        out += ",\"id\":" + std::to_string(s.id) + ",\"label\":\"" + s.label + "\",\"peak_a\":";
        number(s.peakA);
        out += ",\"peak_g\":";
        number(s.peakG);
        out += ",\"wall\":";
        number(s.wall);
        out += '}';
    }
    out += "]}";
    std::ofstream(file, std::ios::binary) << out;
}

// The number of taps in a dataset file the program wrote: one "id" key each.
std::size_t storedTaps(const std::filesystem::path& file) {
    const std::string text = test::readText(file);
    std::size_t count = 0;
    for (auto at = text.find("\"id\":"); at != std::string::npos; at = text.find("\"id\":", at + 1))
        ++count;
    return count;
}

bool loaded(const Json& status, std::size_t samples) {
    return status.value("samples", std::size_t(0)) == samples;
}

// The test build's leak check scans the whole heap when a process ends, for seconds with a large dataset in memory;
// the shipped program has no such step, so these cases time the exit without it (every other case keeps it).
const std::map<std::string, std::string> kWithoutLeakScan{{"ASAN_OPTIONS", "detect_leaks=0"}};

TEST(ExitE2E, AnExitDuringALargeTrainingEndsWithinTwoSeconds) {
    Program program;
    // 5,340 taps: one fit of them takes many times the exit's bound.
    const Dataset dataset = synthetic::asStored(synthetic::dataset(Grid{3, 3}, 590, 30));
    ASSERT_EQ(dataset.samples.size(), 5340u);
    writeDataset(program.dataDir() / "dataset.json", dataset);
    ASSERT_TRUE(program.start({.scene = restingScene(180), .environment = kWithoutLeakScan}));
    // The start trains; the first status with every sample and no model is written while it runs.
    const auto status = program.waitForStatus([](const Json& s) { return loaded(s, 5340); }, 900);
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->value("trained", true)) << "the training ended before the exit was asked for";
    // Waited for longer than the bound, so a slow exit says how slow.
    const auto seconds = secondsToExit(program, 60);
    ASSERT_TRUE(seconds) << "no exit with status 0";
    EXPECT_LT(*seconds, 2.0);
}

TEST(ExitE2E, AnExitAfterACalibrationTapOnThreeThousandTapsEndsWithinTwoSeconds) {
    Program program;
    // Every tap of one zone: with one class there is no training, so the exit waits for nothing but the saving.
    Dataset dataset = synthetic::asStored(synthetic::dataset(Grid{2, 2}, 750, 0));
    for (std::size_t i = 0; i < dataset.samples.size(); ++i)
        dataset.samples.edit(i).label = "z0";
    const std::filesystem::path file = program.dataDir() / "dataset.json";
    writeDataset(file, dataset);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    ASSERT_TRUE(program.start(
        {.arguments = {"--test-hooks"}, .scene = restingScene(180), .environment = kWithoutLeakScan}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled", 900));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return loaded(s, 3000); }, 900));
    // The bus delivers to a listener only a moment after it connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Program::sendHook("calibrate"));
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return loaded(s, 3001); }, 300));
    // The debounced save lands by a rename: a new file in place of the one written above.
    const auto deadline = Clock::now() + std::chrono::seconds(900);
    struct stat now {};
    while (Clock::now() < deadline && (::stat(file.c_str(), &now) != 0 || now.st_ino == before.st_ino))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(now.st_ino, before.st_ino) << "the tap's save never landed";

    // Waited for longer than the bound, so a slow exit says how slow.
    const auto seconds = secondsToExit(program, 60);
    ASSERT_TRUE(seconds) << "no exit with status 0";
    EXPECT_LT(*seconds, 2.0);
    // Every tap is in the file the program wrote (read as text: decoding it takes the test build longer than the
    // program's whole run).
    EXPECT_EQ(storedTaps(file), 3001u);
}

} // namespace
} // namespace pelmix::e2e
