// The user's detection tuning, stored in the configuration and in every profile.
#pragma once

#include "engine/records/Json.h"

namespace pelmix {

struct DetectorSettings {
    double k = 6.0;            // threshold as a multiple of the noise level
    double minThreshold = 1.0; // °/s, the lowest trigger threshold
    double refractory = 0.5;   // s of dead time after a trigger
    double gateSeconds = 0.3;  // s the input gate looks back for keys, clicks and pointer movement
    bool gating = true;        // lid-movement marks and the input gate

    bool operator==(const DetectorSettings&) const = default;
};

Json toJson(const DetectorSettings& settings);
// Every key optional (missing or null: the default); a value of the wrong type throws DecodeError.
DetectorSettings detectorSettingsFromJson(const Json& value);

} // namespace pelmix
