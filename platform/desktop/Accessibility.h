// Whether the program may post synthetic keys, and the desktop's settings for permissions. On X, trust means the
// display opens and offers the XTEST extension; there is no prompt and no privacy pane to open, so a request is
// only logged and a pane opens the desktop's settings application when one is installed. Under Wayland it means
// the session's key route (KeySynthesizer.h) works now.
#pragma once


#include <memory>
#include <string>

namespace pelmix {

class AccessibilityTrust {
public:
    AccessibilityTrust() = default;
    AccessibilityTrust(const AccessibilityTrust&) = delete;
    AccessibilityTrust& operator=(const AccessibilityTrust&) = delete;
    virtual ~AccessibilityTrust() = default;

    // Cheap enough to ask four times a second: no new connection per question.
    virtual bool trusted() = 0;
    // What trust needs in this session while it is not granted (a consent to give, an entry to install), in a
    // sentence the Permissions pane shows; empty where the usual text says it.
    virtual std::string need() { return {}; }
    // What is known of trust while trusted() holds, for the log: "granted", or, where trust stands only for a
    // consent still to be asked, what will ask for it.
    virtual std::string trustedState() { return "granted"; }
    // The system's prompt for trust.
    virtual void prompt() = 0;
    // Opens the settings at the page for `url`'s permission.
    virtual void openSettings(const std::string& url) = 0;
};

// The trust of each session's key route is chosen in chooseSessionServices, as the keys are.
// KWin's fake input, which KWin offers only to an executable an installed desktop entry names.
std::unique_ptr<AccessibilityTrust> makeKWinFakeInputTrust();
// The virtual keyboard of wlroots and of other compositors that offer it.
std::unique_ptr<AccessibilityTrust> makeVirtualKeyboardTrust();
// Over one X connection to `displayName` (empty: $DISPLAY), opened on first use and again after it broke.
std::unique_ptr<AccessibilityTrust> makeX11AccessibilityTrust(const std::string& displayName = {});

} // namespace pelmix
