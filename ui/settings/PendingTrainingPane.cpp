// Stand-in until the training pane is built: an empty pane that says so.
#include "ui/settings/SettingsPanes.h"

namespace pelmix {

QWidget* makeTrainingPane(const SettingsContext&) {
    return makePendingPane(SettingsPane::training);
}

} // namespace pelmix
