#include "platform/media/DesktopMediaKeys.h"

#include "platform/x11/XConnection.h"

#include <X11/XF86keysym.h>

#include <vector>

namespace pelmix {

bool x11ClientHoldsMediaKeys(MediaKeyGroup group, const std::string& displayName) {
    const auto connection = XConnection::open(displayName);
    if (!connection)
        return false;
    Display* display = connection->display();
    const std::vector<KeySym> keys =
        group == MediaKeyGroup::playback
            ? std::vector<KeySym>{XF86XK_AudioPlay, XF86XK_AudioNext, XF86XK_AudioPrev}
            : std::vector<KeySym>{XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute};
    const Window root = DefaultRootWindow(display);
    for (const KeySym key : keys) {
        const KeyCode code = XKeysymToKeycode(display, key);
        if (code == 0)
            continue; // no key sends it: nobody can hold it, and no key of ours could send it either
        // The grab only asks: released at once when the server grants it, so its key events never reach us.
        const bool granted =
            connection->succeeds([&] { XGrabKey(display, code, 0, root, False, GrabModeAsync, GrabModeAsync); });
        if (!granted)
            return true;
        connection->succeeds([&] { XUngrabKey(display, code, 0, root); });
    }
    return false;
}

} // namespace pelmix
