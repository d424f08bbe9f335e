#include "platform/keys/KeySynthesizer.h"

namespace pelmix {

std::unique_ptr<KeySynthesizer> makeKeySynthesizer(const Session& session) {
    using F = Session::Family;
    // A Wayland display that does not answer leaves the X side (Xwayland's windows), where there is one.
    if (!session.wayland() || !session.waylandDisplay)
        return makeX11KeySynthesizer();
    switch (session.family) {
    case F::wlroots:
        return makeVirtualKeyboardKeys();
    case F::kwin:
        return makeKWinFakeInputKeys();
    case F::mutter:
        // GNOME takes keys from programs only through the desktop portal, which the program makes together with its
        // trust (makePortalKeySynthesizer); on its own, XTEST through Xwayland reaches X windows.
        return makeX11KeySynthesizer();
    case F::none:
    case F::other:
        break;
    }
    return session.virtualKeyboard ? makeVirtualKeyboardKeys() : makeX11KeySynthesizer();
}

} // namespace pelmix
