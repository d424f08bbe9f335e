// Stand-in until the profiles pane is built: an empty pane that says so.
#include "ui/settings/SettingsPanes.h"

namespace pelmix {

QWidget* makeProfilesPane(const SettingsContext&) {
    return makePendingPane(SettingsPane::profiles);
}

} // namespace pelmix
