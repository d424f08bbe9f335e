#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pelmix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

class CalibrationE2E : public ::testing::Test {
protected:
    Program program;
    Store store{program.dataDir()};
    int sent = 0;

    void launch() {
        ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(90)}));
        ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
        ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 30));
        // The bus delivers to a listener only a moment after it connected.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Sends the commands, then an unknown one whose log line shows that all of them were handled (the hooks run
    // in order); returns a status file written after that.
    Json afterCommands(const std::vector<std::pair<std::string, std::string>>& commands) {
        for (const auto& [cmd, label] : commands)
            EXPECT_TRUE(Program::sendHook(cmd, label));
        const std::string marker = "handled" + std::to_string(++sent);
        EXPECT_TRUE(Program::sendHook(marker));
        EXPECT_TRUE(program.waitForLog("Unknown test command " + marker));
        handledAt = Clock::now();
        const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        auto status = program.waitForStatus([&](const Json& s) { return s.value("time", 0.0) > wall; });
        EXPECT_TRUE(status);
        return status.value_or(Json::object());
    }

    Clock::time_point handledAt;
};

// Eight strong taps per zone, and two very soft not-a-tap examples that replay as too-soft calibration taps.
Dataset withSoftExamples() {
    Dataset dataset = synthetic::dataset(Grid{2, 2}, 8, 0);
    for (std::int64_t id : {33, 34}) {
        TapSample soft = dataset.samples.front();
        soft.id = id;
        soft.label = std::string(noiseLabel);
        soft.peakG = 1.0;
        dataset.samples.push_back(soft);
    }
    return dataset;
}

TEST_F(CalibrationE2E, ACalibrationThroughTheHooksRecordsTapsAndTrainsWhenEnded) {
    store.save(withSoftExamples());
    launch();
    Json status = afterCommands({{"calibrate", ""}});
    EXPECT_EQ(status["calibrating"], true);
    EXPECT_EQ(status["samples"], 34);

    status = afterCommands({{"tap", "z0"}, {"tap", "z3"}, {"tap", "z1"}, {"tap", "noise"}});
    EXPECT_EQ(status["samples"], 38);
    ASSERT_EQ(status["taps"], 4);
    EXPECT_EQ(status["last"]["outcome"], "ignored");
    EXPECT_EQ(status["last"]["detail"], "Too soft (1.0 °/s, this Mac needs 3.5)");
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Json& record = status["recent"][i];
        EXPECT_EQ(record["outcome"], "recorded");
        const auto zone = zoneIndex(record["label"].get<std::string>());
        ASSERT_TRUE(zone);
        EXPECT_EQ(record["detail"], "Recorded for Zone " + std::to_string(*zone + 1));
    }
    // The taps reach dataset.json by themselves, one debounced save after the last of them (0.4 s in the model's
    // own tests; here the deadline only bounds the wait, since a loaded machine may take longer).
    auto storedTaps = [&] {
        const std::string text = test::readText(program.dataDir() / "dataset.json");
        std::size_t n = 0;
        for (auto at = text.find("\"label\":"); at != std::string::npos; at = text.find("\"label\":", at + 1))
            ++n;
        return n;
    };
    while (storedTaps() != 38 && Clock::now() < handledAt + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(storedTaps(), 38u);
    EXPECT_EQ(store.loadDataset().samples.size(), 38u);

    const int trainedBefore = program.countLog("Trained ");
    status = afterCommands({{"endCalibration", ""}});
    EXPECT_EQ(status["calibrating"], false);
    ASSERT_TRUE(program.waitForLog("on 37 taps (2×2)", 30)) << "ending after counted taps trains on them all";
    EXPECT_EQ(program.countLog("Trained "), trainedBefore + 1);
}

TEST_F(CalibrationE2E, AProfileSwitchesByItsExactNameAndNeverDuringACalibration) {
    AppConfig config;
    // A second "Lap" further down, and a profile whose id is no valid id (dropped when the file is read).
    config.profiles = {Profile{.id = "default", .name = "Desk"}, Profile{.id = "lap", .name = "Lap"},
                       Profile{.id = "lap-2", .name = "Lap"}, Profile{.id = "../bad", .name = "Bad"}};
    store.save(config);
    store.save(synthetic::dataset(Grid{2, 2}, 8, 0));
    store.save(synthetic::dataset(Grid{2, 3}, 5, 0), "lap");
    store.save(synthetic::dataset(Grid{3, 3}, 2, 0), "lap-2");
    launch();

    Json status = afterCommands({{"profile", "lap"}, {"profile", "Lap "}, {"profile", "Bad"}});
    EXPECT_EQ(status["profile"], "Desk");
    EXPECT_EQ(status["profiles"], 3);
    EXPECT_EQ(status["samples"], 32);

    status = afterCommands({{"calibrate", ""}, {"profile", "Lap"}});
    EXPECT_EQ(status["calibrating"], true);
    EXPECT_EQ(status["profile"], "Desk");
    status = afterCommands({{"endCalibration", ""}});
    EXPECT_EQ(status["calibrating"], false);
    EXPECT_EQ(program.countLog("Profile "), 0);

    status = afterCommands({{"profile", "Lap"}});
    EXPECT_EQ(status["profile"], "Lap");
    EXPECT_EQ(status["samples"], 30);
    EXPECT_EQ(status["grid"], "2×3");
    EXPECT_EQ(program.countLog("Profile Lap: 30 taps on 2×3"), 1);
    EXPECT_EQ(store.loadConfig().activeProfileID, "lap");
}

} // namespace
} // namespace pelmix::e2e
