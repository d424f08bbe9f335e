#include "updater/AppVersion.h"
#include "pelmix/Deployment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelmix {
namespace {

TEST(AppVersion, ParsesOnlyVersionTexts) {
    struct Case {
        std::string text;
        std::optional<std::vector<std::int64_t>> parts;
    };
    const std::vector<Case> cases = {
        {" V1.2.3 ", {{1, 2, 3}}},
        {"\t1.2\t", {{1, 2}}},
        // The platform's whitespace without line breaks: Unicode space separators too.
        {"\u00A01.2\u3000", {{1, 2}}},
        {"\u2009V1.5\u202F\u00A0", {{1, 5}}},
        {"\v1.2", std::nullopt},
        {"1.2\u2028", std::nullopt},
        {"V2", {{2}}},
        {"v0", {{0}}},
        {"1.2.3-rc.1", {{1, 2, 3}}},
        {"-1.4", {{1, 4}}},
        {"+1.2", {{1, 2}}},
        {"1.2.3.4", {{1, 2, 3, 4}}},
        {"V01.020", {{1, 20}}},
        {"9223372036854775807", {{9223372036854775807}}},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"v", std::nullopt},
        {"VV1", std::nullopt},
        {"1.2\n", std::nullopt},
        {"1.a", std::nullopt},
        {"1.-2", std::nullopt},
        {"1. 2", std::nullopt},
        {"1.+", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"latest", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const auto version = AppVersion::parse(c.text);
        ASSERT_EQ(version.has_value(), c.parts.has_value());
        if (version) {
            EXPECT_EQ(version->parts(), *c.parts);
        }
    }
}

TEST(AppVersion, DescriptionDropsLeadingZeros) {
    EXPECT_EQ(AppVersion::parse("V01.020")->description(), "1.20");
    EXPECT_EQ(AppVersion::parse("1.2.0")->description(), "1.2.0");
}

TEST(AppVersion, ComparesWithZeroPadding) {
    struct Case {
        std::string a, b;
        int order; // -1: a < b, 0: equal, 1: a > b
    };
    const std::vector<Case> cases = {
        {"1.2", "1.2.0", 0},    {"1.2", "1.2.0.0", 0}, {"1.2.1", "1.2", 1}, {"1.10", "1.9", 1},  {"2", "1.99.99.99", 1},
        {"1.2.3", "1.2.4", -1}, {"0", "0.0.0.1", -1},  {"1.0.0.1", "1", 1}, {"3.0", "10.0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const AppVersion a = *AppVersion::parse(c.a);
        const AppVersion b = *AppVersion::parse(c.b);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a >= b, c.order >= 0);
    }
}

TEST(AppVersion, FromTheBuildFolderTheBuildsOwnVersion) {
    // This test runs from the build folder, which has no Info.json.
    EXPECT_EQ(AppVersion::current().description(), deployment::kVersion);
    EXPECT_NE(AppVersion::current().description(), "0");
}

} // namespace
} // namespace pelmix
