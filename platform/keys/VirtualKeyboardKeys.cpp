// Keys through a virtual keyboard of our own (zwp_virtual_keyboard_v1, wlroots compositors): no consent asked;
// its keys reach native and X windows and fire the compositor's own bindings.
#include "platform/keys/WaylandKeys.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace pelmix {
namespace {

constexpr std::uint32_t kKeymapFormatXkbV1 = 1; // wl_keyboard.keymap_format.xkb_v1
constexpr std::uint32_t kReleased = 0, kPressed = 1;
// How long a new keyboard's clients get to bind it before its first key.
constexpr auto kSettleTime = std::chrono::milliseconds(500);

std::uint32_t milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The keymap's text, NUL included, in a sealed memory file the compositor maps; -1 when none could be made.
int keymapFile(const std::string& text, std::uint32_t* size) {
    const int fd = memfd_create("pelmix-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    *size = static_cast<std::uint32_t>(text.size() + 1);
    const char* data = text.c_str();
    for (std::uint32_t written = 0; written < *size;) {
        const ssize_t n = ::write(fd, data + written, *size - written);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::uint32_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

class VirtualKeyboardKeys final : public WaylandKeys {
public:
    ~VirtualKeyboardKeys() override { unbind(); }

private:
    bool send(std::uint32_t code, unsigned modifiers) override {
        const std::uint32_t mask = keymap().modifierMask(modifiers);
        if (mask)
            zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
        const std::uint32_t time = milliseconds();
        zwp_virtual_keyboard_v1_key(keyboard_, time, code, kPressed);
        zwp_virtual_keyboard_v1_key(keyboard_, time, code, kReleased);
        if (mask)
            zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
        return true;
    }

    // One keyboard for the connection's life, made on first use. A seat without a keyboard gains one with it, and
    // its clients (Xwayland among them) bind their keyboard only once they have heard of that: a key sent at once
    // was lost. So the new keyboard announces itself with an empty modifier state (which also hands the focused
    // window its keymap) and the first key waits until the clients have had time to bind, once per connection.
    bool bind(WaylandConnection& connection, const XkbKeymap& keymap) override {
        manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            connection.bind(zwp_virtual_keyboard_manager_v1_interface, 1));
        seat_ = static_cast<wl_seat*>(connection.bind(wl_seat_interface, 1));
        if (!manager_ || !seat_)
            return false;
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        std::uint32_t size = 0;
        const int fd = keymapFile(keymap.text(), &size);
        if (fd < 0)
            return false;
        // The request holds its own copy of the descriptor.
        zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd, size);
        ::close(fd);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
        if (!connection.roundtrip())
            return false;
        std::this_thread::sleep_for(kSettleTime);
        return connection.roundtrip();
    }

    void unbind() override {
        if (keyboard_)
            zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (manager_)
            zwp_virtual_keyboard_manager_v1_destroy(manager_);
        if (seat_)
            wl_seat_destroy(seat_);
        keyboard_ = nullptr;
        manager_ = nullptr;
        seat_ = nullptr;
    }

    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

} // namespace

std::unique_ptr<KeySynthesizer> makeVirtualKeyboardKeys() {
    return std::make_unique<VirtualKeyboardKeys>();
}

} // namespace pelmix
