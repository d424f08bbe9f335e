// Window properties as the headless desktop's X server holds them, for the window cases that read what the window
// manager says of a window.
#pragma once

#include <optional>
#include <vector>

// Xlib last: its macros clash with Qt's headers, which every includer has read by now.
#include <X11/Xlib.h>

namespace pelmix::test {

// A property of 32-bit items (Xlib's format 32: longs) of `window`, or of the root window without one; up to
// `length` items, none when it is absent or of another format.
inline std::vector<long> propertyLongs(std::optional<unsigned long> window, const char* property, long length = 16) {
    std::vector<long> values;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return values;
    const Atom name = XInternAtom(display, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window ? ::Window(*window) : DefaultRootWindow(display), name, 0, length, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32)
            values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        XFree(data);
    }
    XCloseDisplay(display);
    return values;
}

} // namespace pelmix::test
