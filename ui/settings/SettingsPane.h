// The six panes of the settings window, in sidebar order, and the rules that pick the shown pane from the stored
// "settingsPane" text.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

enum class SettingsPane { zones, profiles, training, detection, permissions, general };

inline constexpr std::array<SettingsPane, 6> kSettingsPanes = {SettingsPane::zones,       SettingsPane::profiles,
                                                               SettingsPane::training,    SettingsPane::detection,
                                                               SettingsPane::permissions, SettingsPane::general};

// The user-defaults key that holds the shown pane's raw value.
inline constexpr const char* kSettingsPaneKey = "settingsPane";

// The stored name: "zones", "profiles", ...
std::string_view rawValue(SettingsPane pane);
// The pane whose raw value is exactly `raw` (case counts); none for any other text.
std::optional<SettingsPane> settingsPane(std::string_view raw);
// The raw value with its first letter capitalised.
QString title(SettingsPane pane);
// The symbol of the pane's sidebar row.
std::string_view symbol(SettingsPane pane);
// Zones, training and detection: the panes whose settings belong to the active profile.
bool isPerProfile(SettingsPane pane);

// The pane shown for a stored value: its pane, or zones when the value is missing or no raw value.
SettingsPane shownPane(const std::optional<std::string>& stored);
// The toolbar shows the profile picker only on a per-profile pane while more than one profile is stored.
bool showsProfilePicker(bool hasProfiles, SettingsPane pane);

} // namespace pelmix
