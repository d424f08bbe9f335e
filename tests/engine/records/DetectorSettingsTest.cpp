#include "engine/records/DetectorSettings.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(DetectorSettingsJson, EncodesAllFiveKeysWithTheDefaultValues) {
    const Json defaults{{"k", 6.0}, {"minThreshold", 1.0}, {"refractory", 0.5}, {"gateSeconds", 0.3}, {"gating", true}};
    EXPECT_EQ(toJson(DetectorSettings()), defaults);
    EXPECT_EQ(detectorSettingsFromJson(Json::object()), DetectorSettings());
    EXPECT_THROW(detectorSettingsFromJson(Json{{"gating", "true"}}), DecodeError);
}

} // namespace
} // namespace pelmix
