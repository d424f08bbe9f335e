// Every facility that differs between sessions, chosen here once from the probed session: the callers take what
// this returns and never ask which session they run in. (How the windows reach the screen, chooseWindows, is
// chosen before the application object exists, and stays with the probe.)
#pragma once

#include "platform/desktop/Accessibility.h"
#include "platform/input/InputSource.h"
#include "platform/keys/KeySynthesizer.h"
#include "platform/media/DesktopMediaKeys.h"
#include "platform/media/MediaWay.h"
#include "platform/session/Session.h"
#include "platform/workspace/WindowSystem.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace pelmix {

class Scheduler;

// The edge of the screen the tray is on, where the compositor places the tray's panel.
enum class TrayEdge { top, bottom };

struct SessionServices {
    // The key route and the trust in it (on GNOME both of the desktop portal, sharing its session).
    std::unique_ptr<KeySynthesizer> keys;
    std::unique_ptr<AccessibilityTrust> trust;
    std::unique_ptr<WindowSystem> windows;
    // The tap gate's view of the user's input.
    std::unique_ptr<InputSource> input;
    // How media and volume zones take effect, and (under MediaWay::desktopsKeys) whether the desktop's handler for
    // a group of media keys runs now.
    MediaWay media = MediaWay::keys;
    std::function<bool(MediaKeyGroup)> desktopHandlesMediaKeys;
    // Where the tray's panel opens when the compositor places it (a layer surface): on sway the edge of swaybar
    // that its IPC names; elsewhere the top.
    TrayEdge trayEdge = TrayEdge::top;
    // Whether the tray icon answers a host's Activate as failed once it acted on it: GNOME Shell's AppIndicator
    // extension calls Activate on a single click only until a call succeeds, then only on a double click.
    bool trayActivationAnsweredAsFailed = false;
    // Whether the tray icon's menu offers the panel's command rows to the host, shown on a right click. Not under
    // GNOME Shell: its AppIndicator extension opens an item's menu on a left click too once the menu has rows, and
    // then passes no click on to the item, so the panel could not open; there the menu is empty (a real one all the
    // same, which the extension needs to show the icon at all) and a click opens the panel, which has those rows.
    bool trayMenuHasRows = true;
    // Whether the tray's panel is a window the window manager is asked to give the keyboard to, closing when the
    // keyboard leaves it, in place of an X popup: under mutter and KWin through Xwayland, where an X popup's grab
    // never reaches the keyboard, so neither Escape nor a click outside would close it.
    bool trayPanelAsFocusedWindow = false;
};

struct SessionServicesOptions {
    Scheduler& scheduler;
    // The running executable and the deployment's identifier: KDE takes keys only from an executable its desktop
    // entry names, so run from the install folder the program keeps that entry naming its own executable.
    std::filesystem::path executable;
    std::string bundleID;
    // Whether the windows are layer surfaces (chooseWindows): only then does the compositor place the tray's panel.
    bool layerSurfaces = false;
    // Where the choices are told (the program's log, category "app"): what a facility offers, and what failed.
    std::function<void(const std::string&)> notice;
    std::function<void(const std::string&)> error;
    // What GNOME's portal session did with the keys (the log's "action" category).
    std::function<void(const std::string&)> keysReport;
    // Why the compositor's answers about windows and desktops failed, once each (the log's "action" category).
    std::function<void(const std::string&)> windowsProblem;
};

// Chooses and builds the services of `session`; each opens its connection on first use. Main thread only.
SessionServices chooseSessionServices(const Session& session, const SessionServicesOptions& options);

// The decisions chooseSessionServices makes, for the tests of each.
// X11 asks whether a client holds the keys; wlroots goes direct; KWin and GNOME ask their media-key handler; any other
// Wayland desktop direct.
MediaWay chooseMediaWay(const Session& session);
// X11 → XTEST; wlroots (and any compositor offering the virtual keyboard but GNOME) → a virtual keyboard; KWin → its
// fake input; GNOME → the desktop portal; elsewhere XTEST (through Xwayland, which reaches X windows only).
std::unique_ptr<KeySynthesizer> chooseKeys(const Session& session);
// The trust of chooseKeys(session)'s route (GNOME's portal trust comes with its keys: chooseSessionServices).
std::unique_ptr<AccessibilityTrust> chooseTrust(const Session& session);
// X11 and GNOME's Xwayland through EWMH; sway over its IPC socket; other wlroots compositors' windows through
// their foreign-toplevel list, without desktops; KWin's desktops and windows (a script loaded into KWin reports
// them) over D-Bus; elsewhere the X windows, and no desktops.
// `problem` is told, once each, why the compositor's answers failed (sway and KWin).
std::unique_ptr<WindowSystem> chooseWindowSystem(const Session& session,
                                                 std::function<void(const std::string& problem)> problem = {});
// The X11 source on its own connection to `displayName` (empty: $DISPLAY); under a Wayland session the
// compositor's idle time alone (X events through Xwayland would show only what X windows get, which the idle time
// includes). `problem` hears of the first of each kind of answer dropped for its type.
std::unique_ptr<InputSource> chooseInputSource(const Session& session, const std::string& displayName = {},
                                               std::function<void(const std::string& problem)> problem = {});

} // namespace pelmix
