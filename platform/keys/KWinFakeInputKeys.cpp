// Keys through KWin's fake input (org_kde_kwin_fake_input, version 4 and later: keyboard_key with evdev codes).
// KWin offers the global only to an executable that an installed desktop entry names with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input; modifiers are keys of their own here, pressed around the key.
#include "platform/keys/WaylandKeys.h"

#include "fake-input-client-protocol.h"

#include <vector>

namespace pelmix {
namespace {

constexpr std::uint32_t kKeyboardSince = 4;
constexpr std::uint32_t kReleased = 0, kPressed = 1;

// Modifier bits → the key that holds them, found in the keymap like any other key.
struct ModifierKey {
    unsigned modifier;
    const char* keysym;
};
constexpr ModifierKey kModifierKeys[] = {
    {kModShift, "Shift_L"},
    {kModControl, "Control_L"},
    {kModAlt, "Alt_L"},
};

class KWinFakeInputKeys final : public WaylandKeys {
public:
    ~KWinFakeInputKeys() override { unbind(); }

private:
    bool send(std::uint32_t code, unsigned modifiers) override {
        // Every key is looked up before anything is pressed, so a missing one sends nothing at all.
        std::vector<std::uint32_t> held;
        for (const auto& modifier : kModifierKeys) {
            if (!(modifiers & modifier.modifier))
                continue;
            const auto modCode = keymap().evdevCode(modifier.keysym);
            if (!modCode)
                return false;
            held.push_back(*modCode);
        }
        for (std::uint32_t modCode : held)
            org_kde_kwin_fake_input_keyboard_key(input_, modCode, kPressed);
        org_kde_kwin_fake_input_keyboard_key(input_, code, kPressed);
        org_kde_kwin_fake_input_keyboard_key(input_, code, kReleased);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            org_kde_kwin_fake_input_keyboard_key(input_, *it, kReleased);
        return true;
    }

    bool bind(WaylandConnection& connection, const XkbKeymap&) override {
        const auto offered = connection.global(org_kde_kwin_fake_input_interface.name);
        if (!offered || offered->version < kKeyboardSince)
            return false;
        input_ = static_cast<org_kde_kwin_fake_input*>(connection.bind(org_kde_kwin_fake_input_interface, 4));
        org_kde_kwin_fake_input_authenticate(input_, "Pelmix", "Sends the keys of the zones' actions");
        return connection.roundtrip();
    }

    void unbind() override {
        if (input_)
            org_kde_kwin_fake_input_destroy(input_);
        input_ = nullptr;
    }

    org_kde_kwin_fake_input* input_ = nullptr;
};

} // namespace

std::unique_ptr<KeySynthesizer> makeKWinFakeInputKeys() {
    return std::make_unique<KWinFakeInputKeys>();
}

} // namespace pelmix
