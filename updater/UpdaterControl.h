// What the application model needs of the software updater. The updater itself is observable (the menu panel and
// the update window watch it); this is the part the model creates, wires and calls.
#pragma once

#include <functional>

namespace pelmix {

class UpdaterControl {
public:
    UpdaterControl() = default;
    UpdaterControl(const UpdaterControl&) = delete;
    UpdaterControl& operator=(const UpdaterControl&) = delete;
    virtual ~UpdaterControl() = default;

    // Called on the main thread when a check finds a newer release that is to be offered; the flag is true when
    // the user asked for the check. The model reads the release from the updater itself.
    virtual void setOnFound(std::function<void(bool userAsked)> onFound) = 0;
    // Checks the release feed in the background; skipped while a check, download or install runs.
    virtual void check(bool userInitiated) = 0;
    // Hourly ticks, the first 20 s from now; a tick checks when the last successful check is a day old.
    virtual void startAutomaticChecks() = 0;
    virtual void stopAutomaticChecks() = 0;
};

} // namespace pelmix
