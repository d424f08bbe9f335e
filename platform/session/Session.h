// Which desktop session the program runs in: X11, or Wayland and which compositor family. Probed once at start;
// every facility that differs between sessions is chosen from it in one place.
#pragma once

#include "platform/wayland/WaylandDisplay.h"

#include <string>
#include <vector>

namespace pelmix {

struct Session {
    enum class Kind { none, x11, wayland };
    // The compositor family of a Wayland session; none under X11.
    enum class Family { none, wlroots, kwin, mutter, other };

    Kind kind = Kind::none;
    Family family = Family::none;
    bool xDisplay = false;       // an X display opens ($DISPLAY: the X server, or Xwayland under Wayland)
    bool waylandDisplay = false; // the Wayland display ($WAYLAND_DISPLAY) accepts a connection
    bool layerShell = false;     // the Wayland display offers zwlr_layer_shell_v1
    bool virtualKeyboard = false; // the Wayland display offers zwp_virtual_keyboard_manager_v1
    bool sway = false;           // a Wayland session whose compositor is sway: $SWAYSOCK names its IPC socket

    bool wayland() const { return kind == Kind::wayland; }
    // "X11", "Wayland (wlroots) with Xwayland", "Wayland (KWin) without X", "no display".
    std::string describe() const;
    bool operator==(const Session&) const = default;
};

// What the probe reads: the environment, whether each display opens, and the globals the Wayland display offers.
struct SessionFacts {
    std::string waylandDisplay;  // $WAYLAND_DISPLAY
    std::string sessionType;     // $XDG_SESSION_TYPE
    std::string swaySocket;      // $SWAYSOCK
    std::string currentDesktop;  // $XDG_CURRENT_DESKTOP ("sway", "KDE", "GNOME", colon-separated)
    bool xDisplayOpens = false;
    bool waylandDisplayOpens = false;
    std::vector<std::string> waylandGlobals; // interface names the registry announced
    std::string waylandProblem;              // why the Wayland display named could not be reached; empty when it was
};

// Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says "wayland"; else X11 when an X display opens. The
// family: SWAYSOCK is wlroots; KWin's plasma, output-device and fake-input globals are KWin (sway offers
// org_kde_kwin_idle too); a zwlr_* global other than the layer shell and data control (which KWin offers too) is
// wlroots; gtk_shell1 is mutter; then XDG_CURRENT_DESKTOP. Sway: a Wayland session with SWAYSOCK set.
Session classifySession(const SessionFacts& facts);

// How the program's windows reach the screen in a session, chosen in this one place.
struct WindowChoices {
    std::string qtPlatform; // the Qt platform plugin to run on; empty: Qt's own choice
    bool layerSurfaces = false; // the overlay, the tap feedback and the tray's panel are layer-shell surfaces
    bool operator==(const WindowChoices&) const = default;
};

// `given`: QT_QPA_PLATFORM as the user set it (kept; layer surfaces only on a native Wayland plugin). No display:
// offscreen. X11: Qt's choice. Wayland: natively with layer surfaces on wlroots (and any compositor offering the
// layer shell when no X display runs); through Xwayland on KWin and mutter, whose X windows stay above, on every
// desktop and on their own output; natively with ordinary windows when there is no X display either.
WindowChoices chooseWindows(const Session& session, const std::string& given);

// The facts from this process's environment: opens each display once and lists the Wayland registry, waiting at
// most `connectSeconds` for the compositor to accept the connection and `answerSeconds` for its answer.
SessionFacts readSessionFacts(double connectSeconds = kWaylandAnswerSeconds,
                              double answerSeconds = kWaylandFirstAnswerSeconds);
// classifySession(readSessionFacts()); `problem`, when given, receives the facts' waylandProblem.
Session probeSession(std::string* problem = nullptr);

} // namespace pelmix
