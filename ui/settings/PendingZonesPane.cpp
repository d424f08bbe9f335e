// Stand-in until the zones pane is built: an empty pane that says so.
#include "ui/settings/SettingsPanes.h"

namespace pelmix {

QWidget* makeZonesPane(const SettingsContext&) {
    return makePendingPane(SettingsPane::zones);
}

} // namespace pelmix
