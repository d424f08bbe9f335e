// Whether the desktop session is a Wayland one. There, X11 input events and XTEST keys reach only X clients
// (XWayland), so the program could neither see typing in native windows nor send keys to them.
#pragma once

namespace pelmix {

// True when `waylandDisplay` (WAYLAND_DISPLAY) is set and not empty, or `sessionType` (XDG_SESSION_TYPE) is
// "wayland". Either may be null.
bool isWaylandSession(const char* waylandDisplay, const char* sessionType);
// The same from this process's environment.
bool isWaylandSession();

} // namespace pelmix
