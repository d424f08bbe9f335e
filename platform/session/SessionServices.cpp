#include "platform/session/SessionServices.h"

#include "platform/bus/BusTypeCheck.h"
#include "platform/desktop/KdeKeysEntry.h"
#include "platform/input/WaylandIdleSource.h"
#include "platform/keys/PortalKeySynthesizer.h"
#include "platform/sway/SwayBar.h"
#include "platform/sway/SwayIpc.h"
#include "platform/workspace/ForeignToplevelWindowSystem.h"
#include "platform/workspace/KWinWindowSystem.h"
#include "platform/workspace/SwayWindowSystem.h"

#include <memory>
#include <variant>

namespace pelmix {
namespace {

using Family = Session::Family;

bool runsFromInstallFolder(const std::filesystem::path& executable) {
    return executable.parent_path().filename() == "bin" &&
           executable.parent_path().parent_path().filename() == "Pelmix.app";
}

} // namespace

MediaWay chooseMediaWay(const Session& session) {
    // X11: the keys while a client holds them (a desktop's daemon, a panel's plugin, a window manager's binding),
    // else straight to the player and the sound output, as the keys would reach nobody.
    if (!session.wayland())
        return MediaWay::desktopsKeys;
    switch (session.family) {
    case Family::kwin:
    case Family::mutter:
        return MediaWay::desktopsKeys;
    default:
        return MediaWay::direct;
    }
}

std::unique_ptr<KeySynthesizer> chooseKeys(const Session& session) {
    // A Wayland display that does not answer leaves the X side (Xwayland's windows), where there is one.
    if (!session.wayland() || !session.waylandDisplay)
        return makeX11KeySynthesizer();
    switch (session.family) {
    case Family::wlroots:
        return makeVirtualKeyboardKeys();
    case Family::kwin:
        return makeKWinFakeInputKeys();
    case Family::mutter:
        // GNOME takes keys from programs only through the desktop portal, which chooseSessionServices makes
        // together with its trust; on its own, XTEST through Xwayland reaches X windows.
        return makeX11KeySynthesizer();
    case Family::none:
    case Family::other:
        break;
    }
    return session.virtualKeyboard ? makeVirtualKeyboardKeys() : makeX11KeySynthesizer();
}

std::unique_ptr<AccessibilityTrust> chooseTrust(const Session& session) {
    if (!session.wayland() || !session.waylandDisplay)
        return makeX11AccessibilityTrust();
    if (session.family == Family::kwin)
        return makeKWinFakeInputTrust();
    if (session.family == Family::wlroots || (session.family != Family::mutter && session.virtualKeyboard))
        return makeVirtualKeyboardTrust();
    // GNOME and the rest: XTEST through Xwayland, which reaches X windows.
    return makeX11AccessibilityTrust();
}

std::unique_ptr<WindowSystem> chooseWindowSystem(const Session& session,
                                                 std::function<void(const std::string& problem)> problem) {
    if (!session.wayland())
        return makeWindowSystem();
    switch (session.family) {
    case Family::wlroots:
        if (session.sway)
            return makeSwayWindowSystem({.problem = std::move(problem)});
        // Other wlroots compositors list their windows to any client; none offers workspaces to one.
        if (auto toplevels = makeForeignToplevelWindowSystem())
            return toplevels;
        break;
    case Family::kwin:
        return makeKWinWindowSystem(makeWindowSystem(), {.problem = std::move(problem)});
    case Family::mutter:
        // mutter's Xwayland keeps EWMH for its X windows and switches workspaces by _NET_CURRENT_DESKTOP (measured);
        // its native windows are not seen.
        return makeWindowSystem();
    case Family::none:
    case Family::other:
        break;
    }
    return makeWindowSystemWithoutDesktops(makeWindowSystem());
}

std::unique_ptr<InputSource> chooseInputSource(const Session& session, const std::string& displayName,
                                               std::function<void(const std::string& problem)> problem) {
    if (session.wayland())
        return session.family == Family::mutter ? makeMutterIdleSource(std::move(problem))
                                                : makeWaylandIdleSource(session.waylandDisplay);
    return makeX11InputSource(displayName);
}

SessionServices chooseSessionServices(const Session& session, const SessionServicesOptions& options) {
    SessionServices services;
    services.input = chooseInputSource(session, {}, options.error);
    // KDE takes keys only from an executable its desktop entry names: run from the install folder, the program
    // keeps that entry naming its own executable, before the key route first connects.
    if (session.wayland() && session.family == Family::kwin && runsFromInstallFolder(options.executable))
        if (const auto error = installKdeKeysEntry(options.bundleID, options.executable); error && options.error)
            options.error("Couldn't install the desktop entry KDE needs to take keys: " + *error);
    if (session.wayland() && options.notice) {
        const std::string idleTime = services.input->idleTimeSource();
        options.notice(!idleTime.empty()
                           ? "Tap gate: typing anywhere, through the compositor's idle time (" + idleTime + ")"
                           : "Tap gate: the compositor offers no idle time, so typing in other windows is not seen");
    }
    // GNOME takes keys from programs only through the desktop portal: the key route and the trust in it share one
    // portal session, asked for when a zone first sends a key.
    if (session.wayland() && session.family == Family::mutter) {
        PortalKeys portal = makePortalKeySynthesizer({.scheduler = &options.scheduler, .report = options.keysReport});
        services.keys = std::move(portal.keys);
        services.trust = std::move(portal.trust);
    }
    if (!services.trust)
        services.trust = chooseTrust(session);
    if (!services.keys)
        services.keys = chooseKeys(session);
    services.windows = chooseWindowSystem(session, options.windowsProblem);
    services.media = chooseMediaWay(session);
    if (services.media == MediaWay::desktopsKeys && !session.wayland()) {
        services.desktopHandlesMediaKeys = [](MediaKeyGroup group) { return x11ClientHoldsMediaKeys(group); };
    } else if (services.media == MediaWay::desktopsKeys) {
        const auto desktop = session.family == Family::kwin ? MediaKeysDesktop::kde : MediaKeysDesktop::gnome;
        auto types = std::make_shared<const BusTypeCheck>(options.error);
        services.desktopHandlesMediaKeys = [desktop, types](MediaKeyGroup group) {
            return desktopHandlesMediaKeys(desktop, group, types.get());
        };
    }
    services.trayActivationAnsweredAsFailed = session.family == Family::mutter;
    services.trayMenuHasRows = session.family != Family::mutter;
    services.trayPanelAsFocusedWindow = session.wayland() &&
                                        (session.family == Family::mutter || session.family == Family::kwin) &&
                                        session.xDisplay && !options.layerSurfaces;
    // On sway the tray's panel opens at the edge of swaybar that its IPC names.
    // Asked before the event loop runs: one bound for every bar.
    if (options.layerSurfaces && session.family == Family::wlroots) {
        SwayIpc ipc;
        const auto edge = swayTrayBarEdge(ipc);
        if (const auto* problem = std::get_if<std::string>(&edge)) {
            if (options.error)
                options.error("Couldn't ask sway where its bar is (" + *problem +
                              "); the tray's panel opens at the top right");
        } else if (std::get<std::optional<BarEdge>>(edge) == BarEdge::bottom) {
            services.trayEdge = TrayEdge::bottom;
        }
    }
    return services;
}

} // namespace pelmix
