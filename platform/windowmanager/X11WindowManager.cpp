#include "platform/windowmanager/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace pelmix {
namespace {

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

class X11WindowManager final : public WindowManager {
public:
    explicit X11WindowManager(Display* display) : display_(display) {}

    std::string name() override {
        if (!display_)
            return {};
        unsigned long count = 0;
        // The window manager keeps a child window whose _NET_SUPPORTING_WM_CHECK names itself; its _NET_WM_NAME is
        // the manager's name (EWMH). Checked on the child too, so a stale root property left by a manager that
        // ended is not believed.
        const XData check =
            property(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, count);
        if (!check || count != 1)
            return {};
        const ::Window child = *reinterpret_cast<const ::Window*>(check.get());
        const XData self = property(display_, child, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, count);
        if (!self || count != 1 || *reinterpret_cast<const ::Window*>(self.get()) != child)
            return {};
        const XData name =
            property(display_, child, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False), count);
        return name ? std::string(reinterpret_cast<const char*>(name.get()), count) : std::string();
    }

    void askForTitleAndCloseOnly(const std::function<WindowID()>& nativeWindow) override {
        if (!display_)
            return;
        const ::Window window = ::Window(nativeWindow());
        if (name() != "Openbox")
            return;
        // Read when the window maps; Qt sets the type only when the window is made or its flags change.
        const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_TOOLBAR", False);
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        XFlush(display_);
    }

    void askForKeyboard(WindowID window) override {
        if (!display_)
            return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = ::Window(window);
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: the user asked for this window elsewhere
        event.xclient.data.l[1] = 0; // CurrentTime
        event.xclient.data.l[2] = 0;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display_);
    }

    bool compositing() override {
        if (!display_)
            return false;
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
        const Atom selection = XInternAtom(display_, name.c_str(), False);
        return selection != 0 && XGetSelectionOwner(display_, selection) != 0;
    }

private:
    Display* display_;
};

class WindowManagerOffX11 final : public WindowManager {
public:
    std::string name() override { return {}; }
    void askForTitleAndCloseOnly(const std::function<WindowID()>&) override {}
    void askForKeyboard(WindowID) override {}
    bool compositing() override { return true; }
};

} // namespace

std::unique_ptr<WindowManager> makeX11WindowManager(_XDisplay* display) {
    return std::make_unique<X11WindowManager>(display);
}

std::unique_ptr<WindowManager> makeWindowManagerOffX11() {
    return std::make_unique<WindowManagerOffX11>();
}

} // namespace pelmix
