/*
 * Picks the maker function for a pane and creates the toolbar's profile picker. The caller has to
 * give the returned widget a parent, or nothing will delete it.
 */
#include "ui/settings/SettingsPanes.h"

#include "ui/profiles/ProfilePicker.h"

namespace pelmix {

QWidget* makePane(SettingsPane pane, const SettingsContext& context) {
    switch (pane) {
    case SettingsPane::zones:
        return makeZonesPane(context);
    case SettingsPane::profiles:
        return makeProfilesPane(context);
    case SettingsPane::training:
        return makeTrainingPane(context);
    case SettingsPane::detection:
        return makeDetectionPane(context);
    case SettingsPane::permissions:
        return makePermissionsPane(context);
    case SettingsPane::general:
        return makeGeneralPane(context);
    }
    // An out-of-range value gets the zones pane, the same fallback that rawValue uses.
    return makeZonesPane(context);
}

QWidget* makeProfilePicker(const SettingsContext& context) {
    return new ProfilePicker(context.app);
}

} // namespace pelmix
