#include "platform/keys/PortalKeySynthesizer.h"

#include "platform/keys/PortalSession.h"

// After Qt's headers: Xlib's macros (Bool, Status) break them. Only its keysym names are used.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pelmix {
namespace {

// Modifier bits → the keysyms that hold them, pressed in this order.
struct ModifierKeysym {
    unsigned modifier;
    std::uint32_t keysym;
    const char* name;
};
constexpr ModifierKeysym kModifierKeysyms[] = {
    {kModShift, XK_Shift_L, "Shift"},
    {kModControl, XK_Control_L, "Control"},
    {kModAlt, XK_Alt_L, "Alt"},
};

class PortalKeySynthesizer final : public KeySynthesizer {
public:
    explicit PortalKeySynthesizer(std::shared_ptr<PortalSession> session) : session_(std::move(session)) {}

    bool tap(const std::string& keysym, unsigned modifiers) override {
        // The portal takes keysyms, so no keymap is needed: the compositor finds the key in its own.
        const KeySym sym = XStringToKeysym(keysym.c_str());
        if (sym == NoSymbol)
            return false;
        PortalSession::Key key;
        key.keysym = std::uint32_t(sym);
        for (const auto& row : kModifierKeysyms) {
            if (!(modifiers & row.modifier))
                continue;
            key.modifiers.push_back(row.keysym);
            key.name += std::string(row.name) + "+";
        }
        key.name += keysym;
        return session_->send(std::move(key));
    }

private:
    std::shared_ptr<PortalSession> session_;
};

class PortalAccessibility final : public AccessibilityTrust {
public:
    explicit PortalAccessibility(std::shared_ptr<PortalSession> session) : session_(std::move(session)) {}

    bool trusted() override { return session_->usable(); }
    std::string need() override { return session_->need(); }
    std::string trustedState() override { return session_->trustedState(); }
    void prompt() override { session_->ask(); }
    // Consent lives in the portal's dialog of each run; no settings page grants or keeps it.
    void openSettings(const std::string&) override {}

private:
    std::shared_ptr<PortalSession> session_;
};

} // namespace

PortalKeys makePortalKeySynthesizer(PortalOptions options) {
    auto session = std::make_shared<PortalSession>(std::move(options));
    return {std::make_unique<PortalKeySynthesizer>(session), std::make_unique<PortalAccessibility>(session)};
}

} // namespace pelmix
