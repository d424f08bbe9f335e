// The whole configuration ("config.json"): global switches, the live settings of the active profile, the stored
// profiles and the active profile's id.
#pragma once

#include "engine/records/Profile.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct AppConfig {
    bool enabled = true;
    // The live settings of the active profile (the fields of ProfileSettings).
    DetectorSettings detector;
    double rejectFactor = 2.0;
    double minConfidence = 0.6;
    bool autoTapStrength = true;
    double minTapStrength = 3.5;
    std::string modelChoice = "auto";
    ActionMap actions;
    // Switches of the whole installation.
    bool showTapFeedback = true;
    bool playSounds = true;
    bool guardMutesMic = true;
    bool guardStopsCamera = true;
    bool checkForUpdates = true;
    std::vector<Profile> profiles;
    std::string activeProfileID = std::string(Profile::defaultID);

    bool operator==(const AppConfig&) const = default;

    ProfileSettings profileSettings() const;
    void setProfileSettings(const ProfileSettings& settings);
    // More than one stored profile.
    bool hasProfiles() const { return profiles.size() > 1; }
    std::optional<Profile> activeProfile() const;
    std::optional<std::size_t> activeProfileIndex() const;
};

Json toJson(const AppConfig& config);
// Decodes, drops profiles with invalid or repeated ids and repairs the active id. Throws DecodeError.
AppConfig appConfigFromJson(const Json& value);

} // namespace pelmix
