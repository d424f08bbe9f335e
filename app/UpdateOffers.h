// Owns when a found update is put in front of the user, the automatic checks' switch, and the settings window's
// pane and zone focus.
#pragma once

#include "app/Observed.h"
#include "app/Presenters.h"
#include "engine/records/ZoneAction.h"
#include "platform/desktop/UserDefaults.h"
#include "platform/scheduler/Lifetime.h"
#include "updater/UpdaterControl.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelmix {

class UpdateOffers : public QObject {
    Q_OBJECT

public:
    struct Services {
        UpdaterControl* updater = nullptr;
        UpdateWindowControl* updateWindow = nullptr;
        SettingsWindowControl* settingsWindow = nullptr;
        UserDefaults* defaults = nullptr;
        bool presentsUI = true;
        // Automatic checks run only for the user's own data with an interface (not under PELMIX_DATA_DIR).
        bool automaticChecksAllowed = true;
        // Privacy Guard is on or a calibration runs: an automatic find then waits in the updater.
        std::function<bool()> busy;
    };

    // Registers itself as the updater's finder callback.
    explicit UpdateOffers(Services services);

    std::optional<std::int64_t> settingsFocusZone() const { return settingsFocusZone_; }
    void setSettingsFocusZone(std::optional<std::int64_t> zone);
    std::optional<ActionKind> settingsFocusChoice() const { return settingsFocusChoice_; }
    void setSettingsFocusChoice(std::optional<ActionKind> kind);

    // A found update: the update window, unless it was found automatically while busy.
    void offer(bool userAsked);
    void showUpdate();
    // Shows the update window, then checks at the user's request.
    void checkForUpdates();
    // Starts or stops the automatic checks where they are allowed.
    void followAutomaticChecks(bool on);
    // Stores `pane` under "settingsPane", focuses `zone` with the kind to choose for it, shows the settings window.
    void showSettings(std::optional<std::string> pane, std::optional<std::int64_t> zone,
                      std::optional<ActionKind> choose);

Q_SIGNALS:
    void settingsFocusZoneChanged();
    void settingsFocusChoiceChanged();

private:
    Services services_;
    std::optional<std::int64_t> settingsFocusZone_;
    std::optional<ActionKind> settingsFocusChoice_;
    Lifetime lifetime_;
};

} // namespace pelmix
