// What the program asks of the window manager for its own windows, and whether a compositor draws them: under X11
// hints and messages on Qt's own connection (the comments name the X11 facts); elsewhere (Wayland, no display)
// nothing is asked and translucent windows are always blended.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <functional>
#include <memory>
#include <string>

struct _XDisplay;

namespace pelmix {

class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    virtual ~WindowManager() = default;

    // The window manager's own name as it announces it (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME), or "" when there
    // is none.
    virtual std::string name() = 0;

    // For a small fixed-size window such as the update window (not shown yet; `nativeWindow` makes its native window
    // and gives its id, called only where there is a window manager to ask): a title bar
    // with a close button only. Qt already asks, through _MOTIF_WM_HINTS, for no minimise or maximise button, and
    // a fixed size takes resizing and maximising away on every window manager. Openbox ignores the Motif functions
    // for its buttons on purpose and drops the minimise and maximise buttons only for toolbar and menu windows:
    // there the window is typed a toolbar (_NET_WM_WINDOW_TYPE_TOOLBAR, which Openbox still frames with a title,
    // moves and focuses).
    virtual void askForTitleAndCloseOnly(const std::function<WindowID()>& nativeWindow) = 0;

    // Asks the window manager to give `window` (shown) the keyboard, as a pager does for the window it was asked
    // for (_NET_ACTIVE_WINDOW). The request carries no time: the click that opened the window went to another
    // program (a tray host of the desktop's shell), so the program has no time of it, and its last X event may be
    // older than the window that has the keyboard now, which would make the window manager refuse.
    virtual void askForKeyboard(WindowID window) = 0;

    // Whether the desktop composites windows, so a translucent window shows what lies below it. On X11: some client
    // owns the compositing-manager selection _NET_WM_CM_S<screen> (EWMH), asked afresh on each call, since a
    // compositor may start or stop at any time.
    virtual bool compositing() = 0;
};

// Over `display`, Qt's own X connection (its requests go out in order with Qt's: a window Qt mapped is mapped for
// the window manager before it is asked for the keyboard); none, as on an X11 platform without a display: nothing
// asked, no compositor.
std::unique_ptr<WindowManager> makeX11WindowManager(_XDisplay* display);
// Off X11: a Wayland compositor, or the offscreen platform, always blends translucent windows, and there is no X
// window manager to ask.
std::unique_ptr<WindowManager> makeWindowManagerOffX11();

} // namespace pelmix
