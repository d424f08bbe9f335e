/*
 * Pins down the JSON form of DetectorSettings in both directions. A table of texts is decoded, and
 * each result is compared with the expected settings or with a failure. An absent or null key
 * takes its default, but a value of another JSON type fails the whole decode.
 */
#include "engine/records/DetectorSettings.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(DetectorSettingsJson, WritesAllFiveKeysAndDefaultsWhatIsMissingOrNull) {
    EXPECT_EQ(toJson(DetectorSettings()),
              Json::parse(R"({"k":6,"minThreshold":1,"refractory":0.5,"gateSeconds":0.3,"gating":true})"));

    DetectorSettings eight;
    eight.k = 8;
    // Each value differs from its default, so a key that is dropped or swapped in decoding changes
    // the result.
    DetectorSettings tuned{4.5, 2.0, 0.1, 0.6, false};
    struct Case {
        const char* json;
        std::optional<DetectorSettings> settings; // none: the decoding fails
    };
    const std::vector<Case> cases{
        {R"({})", DetectorSettings()},
        {R"({"k":8})", eight},
        {R"({"k":null,"minThreshold":null,"refractory":null,"gateSeconds":null,"gating":null})", DetectorSettings()},
        {R"({"k":4.5,"minThreshold":2,"refractory":0.1,"gateSeconds":0.6,"gating":false,"extra":"x"})", tuned},
        {R"({"gating":"true"})", std::nullopt},
        {R"({"k":"8"})", std::nullopt},
        {R"({"refractory":true})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::optional<DetectorSettings> decoded;
        // A DecodeError leaves decoded empty, as the failing rows expect; another exception type
        // would fail the test.
        try {
            decoded = detectorSettingsFromJson(Json::parse(c.json));
        } catch (const DecodeError&) {
        }
        EXPECT_EQ(decoded, c.settings);
    }
    EXPECT_EQ(detectorSettingsFromJson(toJson(tuned)), tuned);
}

} // namespace
} // namespace pelmix
