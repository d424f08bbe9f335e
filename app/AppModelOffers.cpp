/*
 * Opens the update and settings windows and switches launch at login; without a user interface the
 * update calls return before they touch the window or the updater.
 */
#include "app/AppModel.h"
#include "engine/Log.h"

namespace pelmix {

void AppModel::offerUpdate(bool userAsked) {
    if (!services_.presentsUI)
        return;
    // An automatic find waits in the updater (the menu panel shows it) rather than interrupting the guard or a
    // calibration.
    if (!userAsked && (privacyGuard().isActive() || calibration_))
        return;
    services_.updateWindow->show();
}

void AppModel::showUpdate() {
    if (services_.presentsUI)
        services_.updateWindow->show();
}

void AppModel::checkForUpdates() {
    if (!services_.presentsUI)
        return;
    services_.updateWindow->show();
    updater().check(true);
}

void AppModel::showSettings(std::optional<std::string> pane, std::optional<std::int64_t> zone,
                            std::optional<ActionKind> choose) {
    if (pane)
        services_.defaults->set("settingsPane", *pane);
    if (zone) {
        setSettingsFocusZone(zone);
        // Set even when `choose` is empty, so a choice left from an earlier call does not stick to
        // this zone.
        setSettingsFocusChoice(choose);
    }
    services_.settingsWindow->show();
}

void AppModel::setLaunchAtLogin(bool on) {
    if (auto failure = services_.loginItem->setEnabled(on))
        Log::app().error("Launch at login failed: %{public}s", *failure);
    // The state is read back rather than taken from `on`, so after a failure the published value
    // is what the login item reports.
    assign(launchAtLogin_, services_.loginItem->isEnabled(), &AppModel::launchAtLoginChanged);
}

} // namespace pelmix
