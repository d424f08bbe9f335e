#include "actions/Permissions.h"
#include "engine/Log.h"

namespace pelmix {

Permissions::Permissions(std::unique_ptr<AccessibilityTrust> trust, bool waylandSession)
    : trust_(std::move(trust)), waylandSession_(waylandSession) {}

bool Permissions::accessibility() const {
    return !waylandSession_ && trust_->trusted();
}

void Permissions::requestAccessibilityOnce() {
    if (prompted_)
        return;
    prompted_ = true;
    requestAccessibility();
}

void Permissions::requestAccessibility() {
    // The desktop has no prompt for this: the request is logged so the user can find why keys are not sent.
    Log::app().notice("Accessibility requested: Pelmix needs an X display with the XTEST extension to send keys");
    trust_->prompt();
}

void Permissions::openPrivacyPane(const std::string& anchor) {
    trust_->openSettings(kPaneURLPrefix + anchor);
}

} // namespace pelmix
