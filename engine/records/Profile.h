// Per-profile settings and profiles: one place where the machine is used (desk, lap, sofa).
#pragma once

#include "engine/records/DetectorSettings.h"
#include "engine/records/Grid.h"
#include "engine/records/Json.h"
#include "engine/records/ZoneAction.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

struct ProfileSettings {
    DetectorSettings detector;
    double rejectFactor = 2.0;   // novelty above which a recognised tap is rejected as unfamiliar
    double minConfidence = 0.6;  // least confidence at which a recognised tap acts
    bool autoTapStrength = true; // learn the minimum tap strength from the user's taps
    double minTapStrength = 3.5; // °/s, used while autoTapStrength is off
    std::string modelChoice = "auto";
    ActionMap actions;

    bool operator==(const ProfileSettings&) const = default;
};

struct ProfileSuggestion {
    std::string_view name;
    std::string_view symbol;
};

struct Profile {
    std::string id;
    std::string name = "Default";
    std::string symbol = "laptopcomputer";
    ProfileSettings settings;
    std::optional<Grid> grid;       // the dataset's grid, as last noted
    std::int64_t taps = 0;          // zone taps strong enough to count, as last noted
    std::optional<double> accuracy; // full-grid accuracy of the trained model, as last noted

    bool operator==(const Profile&) const = default;

    static constexpr std::string_view defaultID = "default";
    static constexpr std::string_view defaultName = "Default";
    static constexpr std::string_view defaultSymbol = "laptopcomputer";
    static constexpr int maxNameLength = 24;
    static const std::array<ProfileSuggestion, 6>& suggestions();
    static const std::array<std::string_view, 20>& symbols();

    // A profile with the given values and a fresh id unused among `existing`.
    static Profile make(std::string name, std::string symbol, ProfileSettings settings,
                        const std::vector<Profile>& existing = {});
    // Eight lower-case hexadecimal digits of a random UUID, drawn again while one of `existing` has that id.
    // `draw` gives 32 random bits (the system's random device by default).
    static std::string newID(const std::vector<Profile>& existing = {},
                             const std::function<std::uint32_t()>& draw = nullptr);
    // 1 to 36 ASCII letters, digits or "-".
    static bool isValidID(std::string_view id);
    // The message for an unacceptable profile name, or none. `excluding` is the id of the profile being renamed.
    static std::optional<std::string> problem(std::string_view name, const std::vector<Profile>& among,
                                              const std::optional<std::string>& excluding = std::nullopt);
};

// Text helpers of the name rules, exposed for the profile editor.
std::string trimmedName(std::string_view name);
// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
// Equal when they differ at most in case and diacritical marks.
bool sameIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

Json toJson(const ProfileSettings& settings);
ProfileSettings profileSettingsFromJson(const Json& value);
Json toJson(const Profile& profile);
Profile profileFromJson(const Json& value);

} // namespace pelmix
