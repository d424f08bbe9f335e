// The seat's keyboard on the layer surfaces' own Wayland connection: the compositor's keymap (xkbcommon) turns its
// key codes into Qt's keys, modifiers and text, for the surface that has the keyboard focus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct wl_array;
struct wl_keyboard;
struct wl_seat;
struct wl_surface;

namespace pelmix {

// One key as Qt names it: the key (a Qt::Key), the modifiers held with it (Qt::KeyboardModifiers' bits) and the
// text it types (UTF-8).
struct LayerKey {
    int key = 0;
    int modifiers = 0;
    std::string text;
    bool pressed = false;
};

// Qt's key for an xkb key symbol: the named keys a panel reacts to (Escape, Return, Tab, the arrows, ...) and every
// key that types one character (Qt's key is then that character's upper case); 0 for any other.
int qtKeyForKeysym(uint32_t keysym);

class LayerKeyboard {
public:
    struct Listener {
        std::function<void(wl_surface*)> left;
        std::function<void(wl_surface*, const LayerKey&)> key;
    };

    // The seat's keyboard; its events go to `listener`.
    LayerKeyboard(wl_seat* seat, Listener listener);
    ~LayerKeyboard();
    LayerKeyboard(const LayerKeyboard&) = delete;
    LayerKeyboard& operator=(const LayerKeyboard&) = delete;

    // The surface that has the keyboard now; null when none of this connection's has.
    wl_surface* focus() const { return focus_; }

private:
    struct Keymap;
    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size);
    static void enter(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array* keys);
    static void leave(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface);
    static void key(void* data, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t code, uint32_t state);
    static void modifiers(void* data, wl_keyboard*, uint32_t serial, uint32_t depressed, uint32_t latched,
                          uint32_t locked, uint32_t group);
    static void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

    wl_keyboard* keyboard_ = nullptr;
    Listener listener_;
    std::unique_ptr<Keymap> keymap_;
    wl_surface* focus_ = nullptr;
};

} // namespace pelmix
