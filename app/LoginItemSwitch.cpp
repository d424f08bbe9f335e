/*
 * Passes the wanted value to the system's login item, reads the item back, and signals only when
 * that reading differs from the last.
 */
#include "app/LoginItemSwitch.h"
#include "app/Observed.h"
#include "engine/Log.h"

namespace pelmix {

LoginItemSwitch::LoginItemSwitch(LoginItem* item) : item_(item), launchAtLogin_(item && item->isEnabled()) {}

void LoginItemSwitch::setLaunchAtLogin(bool on) {
    if (!item_) {
        Log::app().error("Launch at login failed: this system has no login items");
        return;
    }
    if (auto failure = item_->setEnabled(on))
        Log::app().error("Launch at login failed: %{public}s", *failure);
    // Runs after a refusal too, so the field follows the item rather than `on`.
    assign(launchAtLogin_, item_->isEnabled(), this, &LoginItemSwitch::launchAtLoginChanged);
}

} // namespace pelmix
