// A keyboard map compiled with xkbcommon (the desktop's defaults: XKB_DEFAULT_LAYOUT and the other XKB_DEFAULT_*
// variables, else the evdev rules with a US layout), for keyboards of our own under Wayland: the text a virtual
// keyboard uploads, the key that types a keysym and the modifier bits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace pelmix {

class XkbKeymap {
public:
    // None when no keymap compiles (no XKB data installed).
    static std::unique_ptr<XkbKeymap> compile();
    ~XkbKeymap();
    XkbKeymap(const XkbKeymap&) = delete;
    XkbKeymap& operator=(const XkbKeymap&) = delete;

    // The keymap in the text format Wayland keyboards carry (XKB_KEYMAP_FORMAT_TEXT_V1).
    std::string text() const;
    // The evdev code (the XKB keycode less 8) of the lowest key whose first level in the first layout types
    // `keysym` (an X keysym name: "Left", "n", "XF86AudioPlay"); none for a name that is no keysym or a keysym no
    // key types without modifiers.
    std::optional<std::uint32_t> evdevCode(const std::string& keysym) const;
    // The keymap's modifier mask for KeyModifier bits (KeySynthesizer.h); 0 bits give 0.
    std::uint32_t modifierMask(unsigned modifiers) const;

private:
    XkbKeymap(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {}
    xkb_context* context_;
    xkb_keymap* keymap_;
};

} // namespace pelmix
