/*
 * Compiles a keymap with xkbcommon and answers questions about it: its text, the evdev code that
 * types a keysym, and the mask for a set of modifiers. compile() hands its context and keymap
 * references to the object it returns, and the destructor gives them back. The queries only read
 * the keymap.
 */
#include "platform/keys/XkbKeymap.h"

#include "platform/keys/KeySynthesizer.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace pelmix {
namespace {

// X modifier bits → the keymap's modifier names. Alt is Mod1 in the usual keymaps.
struct ModifierName {
    unsigned modifier;
    const char* name;
};
constexpr ModifierName kModifierNames[] = {
    {kModShift, XKB_MOD_NAME_SHIFT},
    {kModControl, XKB_MOD_NAME_CTRL},
    {kModAlt, XKB_MOD_NAME_ALT},
};

// XKB keycodes are evdev codes plus 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

} // namespace

std::unique_ptr<XkbKeymap> XkbKeymap::compile() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    // Empty names: xkbcommon takes XKB_DEFAULT_RULES, _MODEL, _LAYOUT, _VARIANT and _OPTIONS, else its defaults.
    xkb_rule_names names{};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<XkbKeymap>(new XkbKeymap(context, keymap));
}

XkbKeymap::~XkbKeymap() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::string XkbKeymap::text() const {
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return {};
    // xkbcommon allocates the string for its caller, so it is copied and then freed here.
    std::string result(text);
    std::free(text);
    return result;
}

std::optional<std::uint32_t> XkbKeymap::evdevCode(const std::string& keysym) const {
    const xkb_keysym_t wanted = xkb_keysym_from_name(keysym.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol)
        return std::nullopt;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_); ++code) {
        // Lower keycodes have no evdev code: the subtraction below would wrap around.
        if (code < kEvdevOffset)
            continue;
        const xkb_keysym_t* syms = nullptr;
        // Layout 0, level 0 only: with a US layout "n" is found at keycode 57 and gives 49, while
        // "N" sits on the shifted level and gives none. A key without symbols there has a count of
        // 0 and is passed over.
        const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == wanted)
                return code - kEvdevOffset;
    }
    return std::nullopt;
}

std::uint32_t XkbKeymap::modifierMask(unsigned modifiers) const {
    std::uint32_t mask = 0;
    for (const auto& row : kModifierNames) {
        if (!(modifiers & row.modifier))
            continue;
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, row.name);
        // A modifier the keymap lacks adds no bit. With Control at index 2 and Mod1 at 3, Control
        // and Alt give 4 | 8 = 12.
        if (index != XKB_MOD_INVALID)
            mask |= 1u << index;
    }
    return mask;
}

} // namespace pelmix
