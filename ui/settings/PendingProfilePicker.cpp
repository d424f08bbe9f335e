// Stand-in until the profile picker is built: the toolbar stays empty.
#include "ui/settings/SettingsPanes.h"

namespace pelmix {

QWidget* makeProfilePicker(const SettingsContext&) {
    return nullptr;
}

} // namespace pelmix
