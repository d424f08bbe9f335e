// Asking the window manager for a title bar with a close button only (no minimise, maximise or resize), for a
// small fixed-size window such as the update window.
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

} // namespace pelmix
