/*
 * Taps keys on an X display through the XTest extension. tap() gets a live display from connect(),
 * turns the keysym name and the modifier bits into keycodes of that display, and only then sends
 * the presses and releases inside connection_->succeeds(), whose verdict becomes its own result.
 * The connection is opened by the first tap and kept for later ones until it is found dead.
 */
#include "platform/keys/KeySynthesizer.h"
#include "platform/x11/XConnection.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace pelmix {
namespace {

// Modifier bits → the key that holds them in the usual keymaps.
struct ModifierKey {
    unsigned modifier;
    KeySym keysym;
};
constexpr ModifierKey kModifierKeys[] = {
    {kModShift, XK_Shift_L},
    {kModControl, XK_Control_L},
    {kModAlt, XK_Alt_L},
};

class X11KeySynthesizer final : public KeySynthesizer {
public:
    explicit X11KeySynthesizer(std::string displayName) : displayName_(std::move(displayName)) {}

    bool tap(const std::string& keysym, unsigned modifiers) override {
        Display* display = connect();
        if (!display)
            return false;
        const KeySym sym = XStringToKeysym(keysym.c_str());
        if (sym == NoSymbol)
            return false;
        // The keycode says nothing about the shift level the keysym sits on, so a Shift it needs
        // must come in `modifiers`.
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0)
            return false;
        // Every key is looked up before anything is pressed, so a missing one sends nothing at all.
        std::vector<KeyCode> held;
        for (const auto& modifier : kModifierKeys) {
            if (!(modifiers & modifier.modifier))
                continue;
            const KeyCode modCode = XKeysymToKeycode(display, modifier.keysym);
            if (modCode == 0)
                return false;
            held.push_back(modCode);
        }
        // Modifiers go down in table order and come up in reverse: Control+Shift+n is Shift down,
        // Control down, n down, n up, Control up, Shift up.
        return connection_->succeeds([&] {
            for (KeyCode modCode : held)
                XTestFakeKeyEvent(display, modCode, True, CurrentTime);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            for (auto it = held.rbegin(); it != held.rend(); ++it)
                XTestFakeKeyEvent(display, *it, False, CurrentTime);
        });
    }

private:
    Display* connect() {
        if (connection_ && connection_->alive())
            return connection_->display();
        connection_ = XConnection::open(displayName_);
        if (!connection_)
            return nullptr;
        int event = 0, error = 0, major = 0, minor = 0;
        // Without XTest the connection is dropped again, so the early return above never hands out
        // a display that was not checked for it.
        if (!XTestQueryExtension(connection_->display(), &event, &error, &major, &minor)) {
            connection_.reset();
            return nullptr;
        }
        return connection_->display();
    }

    std::string displayName_;
    std::unique_ptr<XConnection> connection_;
};

} // namespace

std::unique_ptr<KeySynthesizer> makeX11KeySynthesizer(const std::string& displayName) {
    return std::make_unique<X11KeySynthesizer>(displayName);
}

} // namespace pelmix
