// Synthetic keys through the desktop portal's remote desktop interface (org.freedesktop.portal.RemoteDesktop on
// the session bus), the one way GNOME on Wayland lets a client send keys. The user consents in a dialog of the
// desktop's; portal 1.16 keeps no consent between runs, so it is asked once per run, when a zone first needs a key.
#pragma once

#include "platform/desktop/Accessibility.h"
#include "platform/keys/KeySynthesizer.h"

#include <functional>
#include <memory>
#include <string>

namespace pelmix {

class Scheduler;

struct PortalOptions {
    // The bus name the portal owns.
    std::string service = "org.freedesktop.portal.Desktop";
    // How long a step that asks no one may take before the portal counts as not answering (seconds).
    double answerSeconds = 25.0;
    // How long the user's answer to the consent dialog is awaited; the key that asked is dropped after it.
    double consentSeconds = 120.0;
    // Main-thread timers for both bounds; none: Qt's event loop.
    Scheduler* scheduler = nullptr;
    // Receives one sentence for each thing worth logging (a refusal, a dropped key, a closed session).
    std::function<void(const std::string&)> report;
};

// What the portal needs, in the sentence the Permissions pane shows under GNOME.
inline constexpr const char* kPortalConsentNeed =
    "GNOME asks for your consent the first time a zone sends a key in each run of Pelmix.";
inline constexpr const char* kPortalRefusedNeed =
    "GNOME asks for your consent the first time a zone sends a key in each run of Pelmix, and it was refused in "
    "this run.";
inline constexpr const char* kPortalUnansweredNeed =
    "GNOME asks for your consent the first time a zone sends a key in each run of Pelmix, and it was not answered "
    "in this run.";
inline constexpr const char* kPortalEndedNeed =
    "GNOME asks for your consent the first time a zone sends a key in each run of Pelmix, and the desktop ended "
    "the session in this run.";
inline constexpr const char* kPortalNoKeyboardNeed =
    "The desktop's remote desktop portal offers no keyboard, so no key can be sent.";
inline constexpr const char* kPortalAbsentNeed =
    "Keys need the desktop's remote desktop portal (xdg-desktop-portal with its GNOME backend), which does not "
    "answer.";

struct PortalKeys {
    std::unique_ptr<KeySynthesizer> keys;
    // Trusted until the user refuses, the portal fails or is absent; need() says which.
    std::unique_ptr<AccessibilityTrust> trust;
};

// Both share one portal session, created when the first key is tapped (or the trust's prompt is raised) and kept
// for the life of the program. A key tapped before consent is sent once the user consents; a refusal, a failure
// or a second closed session stands for the rest of the run, so no key raises another dialog. Main thread only;
// nothing waits on the bus.
PortalKeys makePortalKeySynthesizer(PortalOptions options = {});

} // namespace pelmix
