/*
 * Says whether windows are composited: on X11, whether any client owns the screen's compositing
 * manager selection; on other Qt platforms, yes; without an application or X display, no.
 */
#include "ui/common/Compositor.h"

// Qt before Xlib: Xlib's macros (None, Bool, Status) break Qt's headers.
#include <QGuiApplication>

#include <X11/Xlib.h>

#include <string>

namespace pelmix {

bool compositorActive() {
    if (!qGuiApp)
        return false;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // EWMH names one selection per screen: screen 0 gives _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return selection != 0 && XGetSelectionOwner(display, selection) != 0;
}

} // namespace pelmix
