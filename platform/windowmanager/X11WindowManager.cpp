#include "ui/common/TitleBar.h"

// Qt before Xlib: Xlib's macros (None, Bool, Status) break Qt's headers.
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace pelmix {

namespace {

Display* x11Display() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data)
            XFree(data);
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

// One item of a window property: a window id (format 32) or a UTF-8 text (format 8).
XData property(Display* display, ::Window window, const char* name, Atom type, unsigned long& count) {
    Atom actualType = 0;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    count = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 256, False, type, &actualType,
                           &format, &count, &after, &data) != Success)
        return nullptr;
    XData owned(data);
    if (actualType != type)
        return nullptr;
    return owned;
}

} // namespace

QString windowManagerName() {
    Display* display = x11Display();
    if (!display)
        return {};
    unsigned long count = 0;
    // The window manager keeps a child window whose _NET_SUPPORTING_WM_CHECK names itself; its _NET_WM_NAME is
    // the manager's name (EWMH). Checked on the child too, so a stale root property left by a manager that ended
    // is not believed.
    const XData check = property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, count);
    if (!check || count != 1)
        return {};
    const ::Window child = *reinterpret_cast<const ::Window*>(check.get());
    const XData self = property(display, child, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, count);
    if (!self || count != 1 || *reinterpret_cast<const ::Window*>(self.get()) != child)
        return {};
    const XData name = property(display, child, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), count);
    return name ? QString::fromUtf8(reinterpret_cast<const char*>(name.get()), static_cast<qsizetype>(count))
                : QString();
}

void askForTitleAndCloseOnly(QWidget& window) {
    Display* display = x11Display();
    if (!display)
        return;
    const ::Window id = ::Window(window.winId());
    if (windowManagerName() != QLatin1String("Openbox"))
        return;
    // Read when the window maps; Qt sets the type only when the window is made or its flags change.
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLBAR", False);
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    XFlush(display);
}

void askForKeyboard(QWidget& window) {
    Display* display = x11Display();
    if (!display || !window.isVisible())
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(window.winId());
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: the user asked for this window elsewhere
    event.xclient.data.l[1] = 0; // CurrentTime
    event.xclient.data.l[2] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

} // namespace pelmix
