// What the program asks of the X window manager for its windows: a title bar with a close button only (no
// minimise, maximise or resize) for a small fixed-size window such as the update window, and the keyboard for a
// window that opens at a click the window manager never saw.
#pragma once

#include <QString>

class QWidget;

namespace pelmix {

// The window manager's own name as it announces it (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME), or "" when there
// is none or the platform is not X11.
QString windowManagerName();

// Makes the window's native window (so call it before the first show). Qt already asks, through
// _MOTIF_WM_HINTS, for no minimise or maximise button, and a fixed size takes resizing and maximising away on
// every window manager. Openbox ignores the Motif functions for its buttons on purpose and drops the minimise
// and maximise buttons only for toolbar and menu windows: there the window is typed a toolbar
// (_NET_WM_WINDOW_TYPE_TOOLBAR, which Openbox still frames with a title, moves and focuses).
void askForTitleAndCloseOnly(QWidget& window);

// Asks the window manager to give `window` (shown) the keyboard, as a pager does for the window it was asked for
// (_NET_ACTIVE_WINDOW). The request carries no time: the click that opened the window went to another program (a
// tray host of the desktop's shell), so the program has no time of it, and its last X event may be older than the
// window that has the keyboard now, which would make the window manager refuse. No effect off X11.
void askForKeyboard(QWidget& window);

} // namespace pelmix
