#include "ui/settings/SettingsPanes.h"

#include "ui/settings/Form.h"

#include <QLabel>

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
    return makeZonesPane(context);
}

QWidget* makePendingPane(SettingsPane pane) {
    auto* form = new FormPage;
    form->setObjectName("pendingPane");
    auto* section = form->addSection();
    auto* line = new QLabel(QObject::tr("The %1 pane is not available in this build yet.").arg(title(pane)));
    line->setObjectName("pendingPaneText");
    section->addWidget(line);
    return form;
}

} // namespace pelmix
