// The view of each pane, made fresh every time the pane is chosen, and the toolbar's profile picker.
//
// Each pane's maker lives in that pane's own file. The panes still to come have a stand-in in a file of its own
// (PendingZonesPane.cpp, ...) that shows an empty pane saying so; the issue that builds a pane defines its maker in
// the pane's file and deletes the stand-in's file.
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

// The toolbar's profile picker, without a parent; none while it has no view yet (the toolbar then stays empty).
QWidget* makeProfilePicker(const SettingsContext& context);

// An empty pane whose one line says that `pane` is still to come.
QWidget* makePendingPane(SettingsPane pane);

} // namespace pelmix
