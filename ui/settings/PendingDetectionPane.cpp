// Stand-in until the detection pane is built: an empty pane that says so.
#include "ui/settings/SettingsPanes.h"

namespace pelmix {

QWidget* makeDetectionPane(const SettingsContext&) {
    return makePendingPane(SettingsPane::detection);
}

} // namespace pelmix
