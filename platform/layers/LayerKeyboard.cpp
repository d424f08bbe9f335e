/*
 * Turns wl_keyboard events into LayerKey values for the listener. The keymap event builds an xkb
 * state, modifiers events keep that state current, and enter and leave track the focused surface.
 * A key event is then read against both, so it is dropped while either is missing. All handlers
 * are static and find their object through the data pointer registered in the constructor.
 */
#include "platform/layers/LayerKeyboard.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <QChar>

#include <utility>

namespace pelmix {

// Members are destroyed in reverse order, so the state goes before the keymap it was made from and
// the context goes last. When the context could not be made, no keymap is ever parsed, the state
// stays null and key() reports nothing.
struct LayerKeyboard::Keymap {
    struct Free {
        void operator()(xkb_context* c) const { xkb_context_unref(c); }
        void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
        void operator()(xkb_state* s) const { xkb_state_unref(s); }
    };
    std::unique_ptr<xkb_context, Free> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::unique_ptr<xkb_keymap, Free> keymap;
    std::unique_ptr<xkb_state, Free> state;
};

int qtKeyForKeysym(uint32_t keysym) {
    struct Named {
        uint32_t keysym;
        Qt::Key key;
    };
    static constexpr Named kNamed[] = {
        {XKB_KEY_Escape, Qt::Key_Escape},       {XKB_KEY_Return, Qt::Key_Return},
        {XKB_KEY_KP_Enter, Qt::Key_Enter},      {XKB_KEY_Tab, Qt::Key_Tab},
        {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab}, {XKB_KEY_BackSpace, Qt::Key_Backspace},
        {XKB_KEY_Delete, Qt::Key_Delete},       {XKB_KEY_Home, Qt::Key_Home},
        {XKB_KEY_End, Qt::Key_End},             {XKB_KEY_Left, Qt::Key_Left},
        {XKB_KEY_Right, Qt::Key_Right},         {XKB_KEY_Up, Qt::Key_Up},
        {XKB_KEY_Down, Qt::Key_Down},           {XKB_KEY_Page_Up, Qt::Key_PageUp},
        {XKB_KEY_Page_Down, Qt::Key_PageDown},  {XKB_KEY_Shift_L, Qt::Key_Shift},
        {XKB_KEY_Shift_R, Qt::Key_Shift},       {XKB_KEY_Control_L, Qt::Key_Control},
        {XKB_KEY_Control_R, Qt::Key_Control},   {XKB_KEY_Alt_L, Qt::Key_Alt},
        {XKB_KEY_Alt_R, Qt::Key_Alt},           {XKB_KEY_Super_L, Qt::Key_Meta},
        {XKB_KEY_Super_R, Qt::Key_Meta},
    };
    // The table has to come first: Escape, Return, Tab and BackSpace convert to control characters
    // and Delete to 0x7f, all of which the range check below turns away.
    for (const Named& n : kNamed)
        if (n.keysym == keysym)
            return n.key;
    // A key that types one character is named by it, in upper case (Qt::Key_Q is 'Q', Qt::Key_Comma ',').
    const uint32_t ch = xkb_keysym_to_utf32(keysym);
    // A keysym without a character converts to 0 and ends here too. Characters above 0xffff do not
    // fit the single char16_t used below.
    if (ch < 0x20 || ch == 0x7f || ch > 0xffff)
        return 0;
    return QChar(char16_t(ch)).toUpper().unicode();
}

LayerKeyboard::LayerKeyboard(wl_seat* seat, Listener listener)
    : keyboard_(wl_seat_get_keyboard(seat)), listener_(std::move(listener)), keymap_(std::make_unique<Keymap>()) {
    // libwayland keeps the pointer to this table rather than a copy, so it must outlive the
    // keyboard, hence static. The entries follow the protocol's event order. `this` is stored as
    // well, so the object must stay at its address for as long as the keyboard exists.
    static const wl_keyboard_listener kListener{&keymap, &enter, &leave, &key, &modifiers, &repeatInfo};
    wl_keyboard_add_listener(keyboard_, &kListener, this);
}

LayerKeyboard::~LayerKeyboard() {
    if (keyboard_)
        wl_keyboard_destroy(keyboard_);
}

void LayerKeyboard::keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* self = static_cast<LayerKeyboard*>(data);
    // The keymap is a text file the compositor shares: mapped read-only (private), it is parsed once per change.
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && self->keymap_->context) {
        void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // `size` counts the terminating NUL, which is not part of the text to parse. Replacing
            // the keymap before the state is fine, as the old state holds its own reference to the
            // old keymap.
            self->keymap_->keymap.reset(xkb_keymap_new_from_buffer(self->keymap_->context.get(),
                                                                   static_cast<const char*>(text), size - 1,
                                                                   XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                   XKB_KEYMAP_COMPILE_NO_FLAGS));
            ::munmap(text, size);
            // A fresh state has no modifiers held until the next modifiers event. If the text did
            // not parse, the state becomes null and keys are dropped until a usable keymap
            // arrives.
            self->keymap_->state.reset(self->keymap_->keymap ? xkb_state_new(self->keymap_->keymap.get()) : nullptr);
        }
    }
    ::close(fd);
}

void LayerKeyboard::enter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
    auto* self = static_cast<LayerKeyboard*>(data);
    self->focus_ = surface;
}

void LayerKeyboard::leave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
    auto* self = static_cast<LayerKeyboard*>(data);
    // Only the surface that holds the focus clears it, so a leave for another one does not undo a
    // newer enter. The focus is updated before the callback, which therefore sees the new value in
    // focus().
    if (self->focus_ == surface)
        self->focus_ = nullptr;
    if (self->listener_.left)
        self->listener_.left(surface);
}

void LayerKeyboard::key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
    auto* self = static_cast<LayerKeyboard*>(data);
    xkb_state* xkb = self->keymap_->state.get();
    if (!xkb || !self->focus_ || !self->listener_.key)
        return;
    // Wayland sends evdev codes; xkb's key codes are 8 above them.
    const xkb_keycode_t keycode = code + 8;
    LayerKey out;
    // The symbol is taken with the current modifiers applied: on a US layout Shift and the 1 key
    // give exclam, so the key is '!' and not '1'.
    out.key = qtKeyForKeysym(xkb_state_key_get_one_sym(xkb, keycode));
    out.pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    auto active = [&](const char* name) {
        // The result is 1 for active, 0 for inactive and -1 when the keymap has no such modifier,
        // so a plain truth test would take a missing one as held.
        return xkb_state_mod_name_is_active(xkb, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT))
        out.modifiers |= int(Qt::ShiftModifier);
    if (active(XKB_MOD_NAME_CTRL))
        out.modifiers |= int(Qt::ControlModifier);
    if (active(XKB_MOD_NAME_ALT))
        out.modifiers |= int(Qt::AltModifier);
    if (active(XKB_MOD_NAME_LOGO))
        out.modifiers |= int(Qt::MetaModifier);
    char text[16] = {};
    // xkbcommon ends the text with a NUL and cuts it to fit the buffer. A key that types nothing
    // leaves it empty.
    xkb_state_key_get_utf8(xkb, keycode, text, sizeof text);
    out.text = text;
    // Keys without a Qt key, such as F5, are not reported. Releases are passed on like presses,
    // told apart by `pressed`.
    if (out.key != 0)
        self->listener_.key(self->focus_, out);
}

void LayerKeyboard::modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                              uint32_t locked, uint32_t group) {
    auto* self = static_cast<LayerKeyboard*>(data);
    // The compositor sends the complete modifier state, so it replaces the old one and key() never
    // has to update the state itself. `group` goes in as the locked layout, with the depressed and
    // latched layouts at 0. Before the first keymap there is no state to update.
    if (xkb_state* xkb = self->keymap_->state.get())
        xkb_state_update_mask(xkb, depressed, latched, locked, 0, 0, group);
}

} // namespace pelmix
