/*
 * Maps each settings pane to its stored name, title and symbol, and turns stored text back into a
 * pane. The raw value is the base of the rest: settingsPane searches for it, title capitalises it,
 * and shownPane falls back to zones when the search finds nothing.
 */
#include "ui/settings/SettingsPane.h"

namespace pelmix {

std::string_view rawValue(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::zones:
        return "zones";
    case SettingsPane::profiles:
        return "profiles";
    case SettingsPane::training:
        return "training";
    case SettingsPane::detection:
        return "detection";
    case SettingsPane::permissions:
        return "permissions";
    case SettingsPane::general:
        return "general";
    }
    // Reached only by a value outside the six enumerators, since each case returns.
    return "zones";
}

std::optional<SettingsPane> settingsPane(std::string_view raw) {
    for (SettingsPane pane : kSettingsPanes)
        if (rawValue(pane) == raw)
            return pane;
    return std::nullopt;
}

QString title(SettingsPane pane) {
    QString text = QString::fromUtf8(rawValue(pane).data(), static_cast<qsizetype>(rawValue(pane).size()));
    // Indexing the first character needs a non-empty name, which rawValue gives for each pane:
    // "zones" becomes "Zones".
    text[0] = text[0].toUpper();
    return text;
}

std::string_view symbol(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::zones:
        return "rectangle.split.2x2";
    case SettingsPane::profiles:
        return "rectangle.stack";
    case SettingsPane::training:
        return "chart.bar.xaxis";
    case SettingsPane::detection:
        return "waveform.path.ecg";
    case SettingsPane::permissions:
        return "lock.shield";
    case SettingsPane::general:
        return "gearshape";
    }
    return "rectangle.split.2x2";
}

bool isPerProfile(SettingsPane pane) {
    return pane == SettingsPane::zones || pane == SettingsPane::training || pane == SettingsPane::detection;
}

SettingsPane shownPane(const std::optional<std::string>& stored) {
    if (!stored)
        return SettingsPane::zones;
    return settingsPane(*stored).value_or(SettingsPane::zones);
}

// On the training pane this is true with hasProfiles set; on general it is false either way.
bool showsProfilePicker(bool hasProfiles, SettingsPane pane) {
    return hasProfiles && isPerProfile(pane);
}

} // namespace pelmix
