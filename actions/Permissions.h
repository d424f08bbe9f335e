// The one place that asks about, and for, the permissions the program needs: trust to post synthetic keys
// ("Accessibility") and the desktop's privacy settings. One instance per process; its only state is the flag that
// keeps the prompt raised by actions to once per run.
#pragma once

#include "platform/desktop/Accessibility.h"

#include <memory>
#include <string>

namespace pelmix {

class Permissions {
public:
    static constexpr const char* kPaneURLPrefix = "x-apple.systempreferences:com.apple.preference.security?";
    static constexpr const char* kAccessibilityPane = "Privacy_Accessibility";
    static constexpr const char* kInputMonitoringPane = "Privacy_ListenEvent";

    // `trust`: that of the session's key route (chooseSessionServices).
    explicit Permissions(std::unique_ptr<AccessibilityTrust> trust, bool waylandSession = false);

    // Trusted now: the session's key route works; never prompts.
    bool accessibility() const;
    // While not trusted, what trust needs in this session in one sentence; empty where the usual text says it.
    std::string accessibilityNeed() const;
    // While trusted, what is known of it: "granted", or what will ask for the consent trust still stands for.
    std::string accessibilityState() const;
    bool waylandSession() const { return waylandSession_; }
    // Raises the prompt the first time in this run, and never again.
    void requestAccessibilityOnce();
    // Raises the prompt every time; leaves the once-per-run flag alone.
    void requestAccessibility();
    // Opens the settings at the pane named by `anchor` (appended to kPaneURLPrefix unescaped).
    void openPrivacyPane(const std::string& anchor);

    bool prompted() const { return prompted_; }

private:
    std::unique_ptr<AccessibilityTrust> trust_;
    bool waylandSession_;
    bool prompted_ = false;
};

} // namespace pelmix
