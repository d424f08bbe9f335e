// The desktop's windows and virtual desktops as the window manager publishes them (under X11: EWMH root-window
// properties and client messages; the comments below name the X11 facts).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

using WindowID = std::uint64_t; // 0 names no window

struct WindowInfo {
    WindowID id = 0;
    std::string wmClass;    // WM_CLASS class part ("Google-chrome")
    std::string wmInstance; // WM_CLASS instance part ("google-chrome")
    std::string title;      // _NET_WM_NAME, else WM_NAME
    long pid = 0;           // _NET_WM_PID; 0 when unknown
    bool ordinary = true;   // a normal window a task bar shows (type normal, no skip-taskbar state)

    bool operator==(const WindowInfo&) const = default;
};

class WindowSystem {
public:
    WindowSystem() = default;
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;
    virtual ~WindowSystem() = default;

    // The managed windows, topmost first (_NET_CLIENT_LIST_STACKING reversed); empty without a window manager.
    virtual std::vector<WindowInfo> windows() = 0;
    // _NET_ACTIVE_WINDOW; 0 when none.
    virtual WindowID activeWindow() = 0;
    // Asks the window manager to show, raise and focus `window` (a _NET_ACTIVE_WINDOW message); false when it
    // could not be asked.
    virtual bool activate(WindowID window) = 0;
    // _NET_CURRENT_DESKTOP (0 while only _NET_NUMBER_OF_DESKTOPS is published) and _NET_NUMBER_OF_DESKTOPS; none
    // without a window manager.
    virtual std::optional<int> currentDesktop() = 0;
    virtual int desktopCount() = 0;
    // Asks the window manager to show desktop `index` (a _NET_CURRENT_DESKTOP message).
    virtual bool switchToDesktop(int index) = 0;
    // Puts `window` on every desktop, above other windows: _NET_WM_DESKTOP 0xFFFFFFFF and _NET_WM_STATE_STICKY and
    // _NET_WM_STATE_ABOVE, set as properties on a window not mapped yet (the window manager reads them when it
    // maps it), asked for by messages on a mapped one. `xprop _NET_WM_DESKTOP _NET_WM_STATE` shows them.
    virtual bool showOnEveryDesktop(WindowID window) = 0;
    // Keeps `windows` (this program's own windows that bypass the window manager) above every other window until
    // called again: raises them, in order, now and whenever another window is mapped, raised or restacked (the root
    // window's substructure events, read on the main thread's event loop), and when one of them is mapped. An empty
    // list stops. False when the display cannot be reached. `xwininfo -root -children` lists the stacking order.
    virtual bool keepOnTop(const std::vector<WindowID>& windows) = 0;
    // Why this program cannot switch the session's desktops at all, in a sentence for the user; none where it can.
    virtual std::optional<std::string> desktopsUnavailable() { return std::nullopt; }
};

// Over an X connection of its own to `displayName` (empty: $DISPLAY), opened on first use and again after it broke.
// Main thread only.
std::unique_ptr<WindowSystem> makeWindowSystem(const std::string& displayName = {});

// The windows of `windows`, with desktops refused (kNoDesktops), for a session that offers none to a client. Each
// session's window system is chosen in chooseSessionServices.
std::unique_ptr<WindowSystem> makeWindowSystemWithoutDesktops(std::unique_ptr<WindowSystem> windows);

} // namespace pelmix
