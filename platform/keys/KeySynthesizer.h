// Synthetic key presses: through the X server's XTEST extension under X11, through the compositor's own way of
// taking keys from a client under Wayland. One factory chooses from the session.
#pragma once


#include <memory>
#include <string>

namespace pelmix {

// X modifiers a synthetic key is pressed with.
enum KeyModifier : unsigned {
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModAlt = 1u << 2, // Mod1 in the usual keymaps
};

class KeySynthesizer {
public:
    KeySynthesizer() = default;
    KeySynthesizer(const KeySynthesizer&) = delete;
    KeySynthesizer& operator=(const KeySynthesizer&) = delete;
    virtual ~KeySynthesizer() = default;

    // Presses `modifiers`, presses and releases the key of `keysym` (an X keysym name: "Left", "n",
    // "XF86AudioPlay"), then releases the modifiers in reverse order. Sends nothing and answers false when there
    // is no display, the name is no keysym or the keymap has no key for it; a modifier pressed is always released.
    virtual bool tap(const std::string& keysym, unsigned modifiers) = 0;
};

// Each session's keys are chosen in chooseSessionServices (platform/session/SessionServices.h). Each variant opens
// its connection on first use and again after it broke. Main thread only.

// XTEST over an X connection of its own to `displayName` (empty: $DISPLAY).
std::unique_ptr<KeySynthesizer> makeX11KeySynthesizer(const std::string& displayName = {});
// A zwp_virtual_keyboard_v1 keyboard on a Wayland connection of its own, kept for the connection's life.
std::unique_ptr<KeySynthesizer> makeVirtualKeyboardKeys();
// KWin's org_kde_kwin_fake_input on a Wayland connection of its own.
std::unique_ptr<KeySynthesizer> makeKWinFakeInputKeys();

} // namespace pelmix
