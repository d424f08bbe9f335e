/*
 * Checks what the program makes of a dataset that is already in its data directory when it starts:
 * a trained model, no model when only one zone has samples, or a damaged file moved out of the
 * way. The files are written before start(), and the outcome is read from the status file and the
 * log. The expected accuracy is not a fixed number but comes from the separate evaluation tool,
 * run on the same dataset file.
 */
#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace pelmix::e2e {
namespace {

// The evaluation tool's report for a dataset file.
Json evaluate(const std::filesystem::path& dataset) {
    // The quotes keep a path with spaces as one argument in the shell that popen starts.
    const std::string command = std::string(test::kEvaluateTool) + " '" + dataset.string() + "'";
    // pclose runs on every way out, also when parsing throws. If popen fails the pointer is null,
    // the loop is skipped, and parsing the empty text throws, which fails the test.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return Json::parse(out);
}

double fullGridAccuracy(const Json& report, const std::string& kind) {
    for (const auto& score : report["scores"])
        if (score["kind"] == kind && score["layout"] == "Full grid")
            return score["accuracy"];
    // Neither a real accuracy nor the -1 of an untrained status, so a missing score can never
    // match by accident.
    return -2;
}

bool trained(const Json& s) {
    return s.value("trained", false);
}

TEST(TrainingE2E, AStoredDatasetStartsTrainedWithTheAccuracyTheEvaluationToolReports) {
    Program program;
    Dataset dataset = synthetic::dataset(Grid{2, 3}, 5, 6, 7);
    Store(program.dataDir()).save(dataset);
    // The tool reads the file before the program starts, so both work from the dataset just as it
    // was saved.
    const Json tool = evaluate(program.dataDir() / "dataset.json");

    ASSERT_TRUE(program.start({.scene = restingScene(60)}));
    auto status = program.waitForStatus(trained, 60);
    ASSERT_TRUE(status && trained(*status));
    const std::string kind = tool["kind"];
    EXPECT_EQ((*status)["model"], kind);
    // Equal to within a few units in the last place, so the program has to reach the tool's result
    // by the same calculation, not merely come close.
    EXPECT_DOUBLE_EQ((*status)["accuracy"].get<double>(), fullGridAccuracy(tool["report"], kind));
    EXPECT_EQ((*status)["samples"], dataset.samples.size());
    EXPECT_EQ((*status)["grid"], "2×3");
    // The logged count is compared with the tool's sampleCount, the status above with the number
    // of samples stored.
    const std::string taps = std::to_string(tool["report"]["sampleCount"].get<int>());
    EXPECT_EQ(program.countLog(" on " + taps + " taps (2×3), accuracy "), 1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(TrainingE2E, AChosenKindIsTheModelInUse) {
    Program program;
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 4, 3));
    test::writeText(program.dataDir() / "config.json", R"({"modelChoice": "knn"})");
    ASSERT_TRUE(program.start({.scene = restingScene(60)}));
    auto status = program.waitForStatus(trained, 60);
    ASSERT_TRUE(status && trained(*status));
    // The status gives the kind as the config spells it, the log its readable name.
    EXPECT_EQ((*status)["model"], "knn");
    EXPECT_EQ(program.countLog("Trained Nearest neighbours on "), 1);
}

TEST(TrainingE2E, OneZoneStaysUntrainedAndADamagedDatasetIsSetAside) {
    Program program;
    Dataset oneZone;
    for (const auto& s : synthetic::dataset(Grid{2, 2}, 4, 0).samples)
        if (s.label == "z2")
            oneZone.samples.push_back(s);
    Store(program.dataDir()).save(oneZone);
    ASSERT_TRUE(program.start({.scene = restingScene(60)}));
    // Waits for the sample count, as waiting for a trained status would only run into the timeout.
    auto status = program.waitForStatus([](const Json& s) { return s.contains("samples"); });
    ASSERT_TRUE(status);
    // The four samples of z2 are loaded and counted, though a single zone gives a model nothing to
    // tell apart.
    EXPECT_EQ((*status)["samples"], 4);
    EXPECT_EQ((*status)["trained"], false);
    EXPECT_EQ(program.countLog("Trained "), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);

    Program damaged;
    // The text breaks off inside the first sample, so it is not valid JSON.
    test::writeText(damaged.dataDir() / "dataset.json", R"({"grid": {"rows": 2, "cols": 2}, "samples": [{"id": 1)");
    ASSERT_TRUE(damaged.start({.scene = restingScene(60)}));
    status = damaged.waitForStatus([](const Json& s) { return s.contains("samples"); });
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["samples"], 0);
    int setAside = 0;
    // rfind with position 0 can match only at the start of the name, and each comparison adds 0 or
    // 1 to the count.
    for (const auto& entry : std::filesystem::directory_iterator(damaged.dataDir()))
        setAside += entry.path().filename().string().rfind("dataset.corrupt-", 0) == 0;
    EXPECT_EQ(setAside, 1);
    EXPECT_EQ(damaged.countLog("Unreadable dataset.json moved to dataset.corrupt-"), 1);
    EXPECT_EQ(damaged.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
