/*
 * Decides which window a find, an update request or a settings request opens. The updater's
 * callback runs offer(), which holds back automatic finds while busy; the user's own requests go
 * straight to the window. A find held back is not remembered here.
 */
#include "app/UpdateOffers.h"
#include "app/Observed.h"

namespace pelmix {

UpdateOffers::UpdateOffers(Services services) : services_(std::move(services)) {
    services_.updater->setOnFound(lifetime_.guarded([this](bool userAsked) { offer(userAsked); }));
}

void UpdateOffers::setSettingsFocusZone(std::optional<std::int64_t> zone) {
    assign(settingsFocusZone_, zone, this, &UpdateOffers::settingsFocusZoneChanged);
}

void UpdateOffers::setSettingsFocusChoice(std::optional<ActionKind> kind) {
    assign(settingsFocusChoice_, kind, this, &UpdateOffers::settingsFocusChoiceChanged);
}

// A find the user asked for skips the busy test, and an empty `busy` counts as not busy.
void UpdateOffers::offer(bool userAsked) {
    if (!services_.presentsUI)
        return;
    // An automatic find waits in the updater (the menu panel shows it) rather than interrupting the guard or a
    // calibration.
    if (!userAsked && services_.busy && services_.busy())
        return;
    services_.updateWindow->show();
}

void UpdateOffers::showUpdate() {
    if (services_.presentsUI)
        services_.updateWindow->show();
}

void UpdateOffers::checkForUpdates() {
    if (!services_.presentsUI)
        return;
    services_.updateWindow->show();
    services_.updater->check(true);
}

void UpdateOffers::followAutomaticChecks(bool on) {
    if (!services_.automaticChecksAllowed)
        return;
    if (on)
        services_.updater->startAutomaticChecks();
    else
        services_.updater->stopAutomaticChecks();
}

void UpdateOffers::showSettings(std::optional<std::string> pane, std::optional<std::int64_t> zone,
                                std::optional<ActionKind> choose) {
    if (pane)
        services_.defaults->set("settingsPane", *pane);
    // Without a zone, `choose` is ignored and the earlier focus stays. With one, an empty `choose`
    // clears the earlier choice, so it cannot carry over to another zone.
    if (zone) {
        setSettingsFocusZone(zone);
        setSettingsFocusChoice(choose);
    }
    services_.settingsWindow->show();
}

} // namespace pelmix
