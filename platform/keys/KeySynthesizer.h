// Synthetic key presses posted to the X server with the XTEST extension.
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

// Over an X connection of its own to `displayName` (empty: $DISPLAY), opened on first use and again after it broke.
// Main thread only.
std::unique_ptr<KeySynthesizer> makeKeySynthesizer(const std::string& displayName = {});

} // namespace pelmix
