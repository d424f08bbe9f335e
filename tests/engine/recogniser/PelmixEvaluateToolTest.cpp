/*
 * Runs the evaluate tool as a separate program on datasets written to a temporary directory and
 * compares the JSON reports it prints. The code is compiled only where PELMIX_HAS_EVALUATE_TOOL is
 * defined.
 */
#include "engine/records/Json.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "fakes/ToolRun.h"

#include <gtest/gtest.h>

#ifdef PELMIX_HAS_EVALUATE_TOOL

namespace pelmix {
namespace {

const std::string kDataset = std::string(test::kFixturesDir) + "/recogniser/small-dataset.json";

// The tool's report for a dataset, without the timings.
Json reportFor(const test::TempDir& dir, const Json& dataset, const std::string& name) {
    test::writeText(dir / name, dataset.dump());
    const test::ToolRun run = test::runTool(test::kEvaluateTool, dir, (dir / name).string());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // ASSERT macros need a void function, so a wrong number of output lines is passed on as null,
    // which the callers assert against.
    if (run.lines.size() != 1)
        return nullptr;
    Json out = Json::parse(run.lines[0]);
    out.erase("timing");
    return out;
}

TEST(PelmixEvaluateTool, ASampleWithValuesNoSensorCanProduceIsLeftOut) {
    test::TempDir dir;
    const Json dataset = Json::parse(test::readText(kDataset));
    // A "noise" sample: its peak takes no part in the learned tap strength, so leaving it out changes nothing else.
    std::size_t bad = 0;
    // The search has no end check: the dataset must contain a noise sample.
    while (dataset["samples"][bad]["label"] != "noise")
        ++bad;
    Json without = dataset;
    without["samples"].erase(bad);
    const Json expected = reportFor(dir, without, "without.json");
    ASSERT_FALSE(expected.is_null());

    struct Case {
        double value;
        bool leftOut;
    };
    // Values beyond ±65536 must give the same report as a dataset without the sample. 65536 lies
    // on the bound, so that sample stays and the count is one higher.
    for (const Case& c : {Case{1e155, true}, Case{-70000, true}, Case{65536, false}}) {
        SCOPED_TRACE(c.value);
        Json poisoned = dataset;
        poisoned["samples"][bad]["g"][30][1] = c.value;
        const Json got = reportFor(dir, poisoned, "poisoned.json");
        ASSERT_FALSE(got.is_null());
        if (c.leftOut) {
            EXPECT_EQ(got, expected);
        } else {
            EXPECT_EQ(got["report"]["sampleCount"], expected["report"]["sampleCount"].get<int>() + 1);
        }
    }
}

} // namespace
} // namespace pelmix

#endif
