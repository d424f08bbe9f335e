// Files in the program's way that are no files to read (FIFOs), data files far larger than the program writes or
// nested without end, and a training long enough to be under way at the exit: the program starts, keeps the
// microphones in its hand and ends on time.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

bool muted(const std::string& source) {
    return run("pactl get-source-mute " + source).find("yes") != std::string::npos;
}

// Writes `head`, `unit` `count` times and `tail`: hundreds of megabytes in about a second.
void writeRepeated(const fs::path& file, const std::string& head, const std::string& unit, std::size_t count,
                   const std::string& tail) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << head;
    const std::size_t perBlock = std::max<std::size_t>(1, (1 << 20) / unit.size());
    std::string block;
    block.reserve(perBlock * unit.size());
    for (std::size_t i = 0; i < perBlock; ++i)
        block += unit;
    for (std::size_t left = count; left > 0;) {
        const std::size_t n = std::min(left, perBlock);
        out.write(block.data(), static_cast<std::streamsize>(n * unit.size()));
        left -= n;
    }
    out << tail;
}

// The most memory the process has held so far (VmHWM), in MiB; none once it is gone.
std::optional<double> peakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return std::nullopt;
}

// Every file in `folder` whose name starts with `prefix`.
std::vector<fs::path> filesStarting(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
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

// Each file, as the store keeps it, is set aside with its reason while the program starts (or switches to the
// profile) as it always does. Without the bounds each took many seconds and gigabytes, or ended the program, and
// every later start the same. The test build starts in about 240 MiB.
TEST_F(HostileFilesE2E, LargeAndEndlesslyNestedFilesAreSetAsideWithinBoundedTimeAndMemory) {
    // A tap as the program stores it, 27,000 times: a profile of a few hundred megabytes.
    Dataset one = synthetic::asStored(synthetic::dataset(Grid{2, 2}, 1, 0));
    std::string tap = encodeDataset(one);
    tap = tap.substr(tap.find("\"samples\":[") + 11);
    tap = tap.substr(0, tap.size() - 2) + ",";
    const auto taps = [&](const fs::path& file) {
        writeRepeated(file, R"({"grid":{"cols":2,"rows":2},"samples":[)", tap, 27'000, R"({"a":[],"g":[],"id":0,)"
                      R"("label":"z0","peak_a":0,"peak_g":0,"wall":0}]})");
    };
    const std::string deskAndLap =
        R"({"activeProfileID":"default","profiles":[{"id":"default","name":"Desk"},{"id":"lap","name":"Lap"}]})";
    struct Case {
        std::string name;
        std::string file; // in the data directory
        std::function<void(const fs::path&)> make;
        std::string why;
        bool switchToLap = false;
    };
    const std::vector<Case> cases{
        {"a configuration whose actions are 150 million numbers", "config.json",
         [](const fs::path& file) { writeRepeated(file, R"({"actions":[)", "0,", 150'000'000, "0]}"); },
         "bytes, larger than Pelmix ever writes it (16 MiB at most)"},
        {"a configuration of one 300 MB string", "config.json",
         [](const fs::path& file) { writeRepeated(file, R"({"playSounds":")", "x", 300'000'000, "\"}"); },
         "bytes, larger than Pelmix ever writes it (16 MiB at most)"},
        {"50 MB of unclosed brackets", "dataset.json",
         [](const fs::path& file) { writeRepeated(file, "", "[", 50'000'000, ""); }, "nested deeper than 16 levels"},
        {"a dataset of 27,000 taps", "dataset.json", taps,
         "bytes, larger than Pelmix ever writes it (160 MiB at most)"},
        {"a profile of 27,000 taps, switched to", "profiles/lap.json", taps,
         "bytes, larger than Pelmix ever writes it (160 MiB at most)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program hostile;
        const fs::path file = hostile.dataDir() / c.file;
        fs::create_directories(file.parent_path());
        if (c.switchToLap)
            test::writeText(hostile.dataDir() / "config.json", deskAndLap);
        c.make(file);
        const auto size = fs::file_size(file);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(hostile.start({.arguments = {"--test-hooks"}, .scene = restingScene(60)}));
        if (c.switchToLap) {
            ASSERT_TRUE(hostile.waitForHooks());
            ASSERT_TRUE(Program::sendHook("profile", "Lap"));
        }
        const fs::path named(c.file);
        const std::string setAside =
            "Unreadable " + c.file + " moved to " + (named.parent_path() / named.stem()).string() + ".corrupt-";
        EXPECT_TRUE(hostile.waitForLog(setAside, 60)) << hostile.logText();
        EXPECT_TRUE(hostile.waitForStatus([](const Json& s) { return s.contains("samples"); }, 60));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const auto peak = peakMiB(hostile.pid());
        ASSERT_TRUE(peak);
        EXPECT_LT(*peak, 1024) << "peak memory " << *peak << " MiB, running after " << seconds << " s";
        EXPECT_EQ(hostile.countLog(c.why), 1) << hostile.logText();
        EXPECT_EQ(hostile.stop(SIGTERM, 10), 0);
        // In its place, at most the program's own defaults.
        EXPECT_TRUE(!fs::exists(file) || fs::file_size(file) < 4096);
        const auto aside = filesStarting(file.parent_path(), file.stem().string() + ".corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::file_size(aside[0]), size) << "set aside whole";
        fs::remove(aside[0]); // hundreds of megabytes less before the next start

        // The next start finds nothing to set aside.
        fs::remove(hostile.dataDir() / "status.json");
        ASSERT_TRUE(hostile.start({.scene = restingScene(60)}));
        EXPECT_TRUE(hostile.waitForStatus([](const Json& s) { return s.contains("samples"); }, 60));
        EXPECT_EQ(hostile.countLog("Unreadable"), 0) << hostile.logText();
        EXPECT_EQ(hostile.stop(SIGTERM, 10), 0);
    }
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
