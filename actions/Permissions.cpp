#include "actions/Permissions.h"
#include "engine/Log.h"

namespace pelmix {

Permissions::Permissions(std::unique_ptr<AccessibilityTrust> trust, bool waylandSession)
    : trust_(std::move(trust)), waylandSession_(waylandSession) {}

bool Permissions::accessibility() const {
    return trust_->trusted();
}

std::string Permissions::accessibilityNeed() const {
    return trust_->need();
}

std::string Permissions::accessibilityState() const {
    return trust_->trustedState();
}

void Permissions::requestAccessibilityOnce() {
    if (prompted_)
        return;
    prompted_ = true;
    requestAccessibility();
}

void Permissions::requestAccessibility() {
    // The desktop has no prompt for this: the request is logged so the user can find why keys are not sent.
    const std::string need = trust_->need();
    Log::app().notice("Accessibility requested: %{public}s",
                      need.empty() ? std::string("Pelmix needs an X display with the XTEST extension to send keys")
                                   : need);
    trust_->prompt();
}

void Permissions::openPrivacyPane(const std::string& anchor) {
    trust_->openSettings(kPaneURLPrefix + anchor);
}

} // namespace pelmix
