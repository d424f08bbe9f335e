/*
 * Checks the grid of zones and the labels that name them: its arithmetic and title, its use as a
 * hash key, the parsing of a label back to its index, and its JSON form. Decoding has two kinds of
 * bad input: JSON of the wrong shape throws, while whole numbers outside the range give a 2 by 2
 * grid and a log line.
 */
#include "engine/records/Grid.h"
#include "fakes/CaptureLogSink.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace pelmix {
namespace {

TEST(Grid, CountTitleAndPresets) {
    EXPECT_EQ((Grid{3, 3}.count()), 9);
    EXPECT_EQ((Grid{3, 3}.title()), "3\u00D73");
    EXPECT_EQ((Grid{2, 3}.title()), "2\u00D73");
    EXPECT_EQ(Grid::presets(), (std::vector<Grid>{{2, 2}, {2, 3}, {3, 3}}));
    std::unordered_set<Grid> set{{2, 3}, {2, 3}, {3, 2}};
    // The repeated {2, 3} collapses into one entry while {3, 2} stays apart, so equality and hash
    // respect the order of rows and columns.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_NE((Grid{2, 3}), (Grid{3, 2}));
}

TEST(ZoneLabels, IndexParsesOnlyLabelsTheProgramWrites) {
    struct Case {
        std::string label;
        std::optional<std::int64_t> index;
    };
    // Leading zeros and a single sign are accepted. The limits are those of a signed 64-bit
    // integer: 9223372036854775807 parses, one more gives no index instead of wrapping round.
    const std::vector<Case> cases{
        {"z0", 0},
        {"z12", 12},
        {"z007", 7},
        {"z+3", 3},
        {"z-2", -2},
        {"z99", 99},
        {"z9223372036854775807", INT64_MAX},
        {"z-9223372036854775808", INT64_MIN},
        {"z", std::nullopt},
        {"noise", std::nullopt},
        {"", std::nullopt},
        {"Z1", std::nullopt},
        {"z 1", std::nullopt},
        {"z1a", std::nullopt},
        {"zz1", std::nullopt},
        {"z+", std::nullopt},
        {"z+-1", std::nullopt},
        {"z9223372036854775808", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(zoneIndex(c.label), c.index);
    }
    for (std::int64_t i : {0, 8, 12, -4})
        EXPECT_EQ(zoneIndex(zoneLabel(i)), i);
    EXPECT_EQ(zoneLabel(8), "z8");
}

TEST(GridJson, DecodesRequiredIntegersAndReplacesOutOfRangeGrids) {
    struct Case {
        const char* json;
        std::optional<Grid> grid; // none: the decoding fails
        bool logged = false;
    };
    // A whole number written as 3.0 counts as an integer, 2.5 does not. A side of 6 is kept and
    // one of 7 replaces the whole grid, even though its other side is fine.
    const std::vector<Case> cases{
        {R"({"rows":2,"cols":3})", Grid{2, 3}},
        {R"({"cols":3,"rows":2,"extra":true})", Grid{2, 3}},
        {R"({"rows":3.0,"cols":3})", Grid{3, 3}},
        {R"({"rows":6,"cols":1})", Grid{6, 1}},
        {R"({"rows":2})", std::nullopt},
        {R"({"rows":2,"cols":null})", std::nullopt},
        {R"({"rows":"2","cols":2})", std::nullopt},
        {R"({"rows":2.5,"cols":2})", std::nullopt},
        {R"([2,2])", std::nullopt},
        // Zero, negative and huge sides would divide by zero or allocate without bound downstream.
        {R"({"rows":0,"cols":-4})", Grid{2, 2}, true},
        {R"({"rows":7,"cols":2})", Grid{2, 2}, true},
        {R"({"rows":4000000000,"cols":4000000000})", Grid{2, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Each row has its own capture, so a line logged for one grid cannot satisfy the check of
        // the next.
        test::ScopedLogCapture log;
        std::optional<Grid> decoded;
        try {
            decoded = gridFromJson(Json::parse(c.json));
        } catch (const DecodeError&) {
        }
        EXPECT_EQ(decoded, c.grid);
        EXPECT_EQ(log->contains("out of range"), c.logged);
    }
    EXPECT_EQ(toJson(Grid{2, 3}), Json::parse(R"({"rows":2,"cols":3})"));
}

} // namespace
} // namespace pelmix
