// The view of each pane, made fresh every time the pane is chosen, and the toolbar's profile picker. Each pane's
// maker lives in that pane's own file.
#pragma once

#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsPane.h"

class QWidget;

namespace pelmix {

QWidget* makeZonesPane(const SettingsContext& context);
QWidget* makeProfilesPane(const SettingsContext& context);
QWidget* makeTrainingPane(const SettingsContext& context);
QWidget* makeDetectionPane(const SettingsContext& context);
QWidget* makePermissionsPane(const SettingsContext& context);
QWidget* makeGeneralPane(const SettingsContext& context);

// The pane's view, without a parent.
QWidget* makePane(SettingsPane pane, const SettingsContext& context);

// The toolbar's profile picker, without a parent.
QWidget* makeProfilePicker(const SettingsContext& context);

} // namespace pelmix
