/*
 * Gathers facts about the displays, classifies them as a Session and picks the Qt platform from
 * that. Only readSessionFacts touches the environment and the display connections; classifySession
 * and chooseWindows work from their arguments alone, so made-up facts can drive them. probeSession
 * joins reading and classifying, and its Session is what chooseWindows takes. A display that fails
 * to open is recorded as a false flag, and the later steps fall back on it.
 */
#include "platform/session/Session.h"

#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/XConnection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace pelmix {
namespace {

// An unset variable and one set to nothing both come back as "", so callers test with empty()
// alone.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool hasGlobal(const SessionFacts& facts, auto&& accept) {
    return std::any_of(facts.waylandGlobals.begin(), facts.waylandGlobals.end(), accept);
}

// Only the list's items are lower-cased, so `name` must be passed in lower case: "ubuntu:GNOME"
// matches "gnome" at its second item.
bool desktopNamed(const std::string& list, const std::string& name) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ':')) {
        std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return std::tolower(c); });
        if (item == name)
            return true;
    }
    return false;
}

// The first match wins, so the order of the tests matters. With an unreachable display the list of
// globals is empty, every hasGlobal test fails, and the desktop names decide.
Session::Family familyOf(const SessionFacts& facts) {
    using F = Session::Family;
    // Each family's own globals decide: sway offers org_kde_kwin_idle and server decorations too, and KWin offers
    // the layer shell and wlr data control, so only KWin's plasma, output-device and fake-input globals name KWin,
    // and only the other zwlr_* ones name wlroots.
    if (!facts.swaySocket.empty())
        return F::wlroots;
    if (hasGlobal(facts, [](const std::string& g) {
            return g.starts_with("org_kde_plasma_") || g == "org_kde_kwin_fake_input" || g == "kde_output_device_v2";
        }))
        return F::kwin;
    if (hasGlobal(facts, [](const std::string& g) {
            return g.starts_with("zwlr_") && g != "zwlr_layer_shell_v1" && g != "zwlr_data_control_manager_v1";
        }))
        return F::wlroots;
    if (hasGlobal(facts, [](const std::string& g) { return g == "gtk_shell1"; }))
        return F::mutter;
    if (desktopNamed(facts.currentDesktop, "sway") || desktopNamed(facts.currentDesktop, "wlroots"))
        return F::wlroots;
    if (desktopNamed(facts.currentDesktop, "kde"))
        return F::kwin;
    if (desktopNamed(facts.currentDesktop, "gnome"))
        return F::mutter;
    return F::other;
}

struct Registry {
    std::vector<std::string> globals;
};

// `data` is the Registry given to wl_registry_add_listener. The name is copied into a string
// because libwayland's argument is valid only during the callback.
void announced(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<Registry*>(data)->globals.emplace_back(interface);
}
// Does nothing, but the listener needs an entry for this event as well; the list is a snapshot of
// what was announced.
void removed(void*, wl_registry*, uint32_t) {}

} // namespace

std::string Session::describe() const {
    switch (kind) {
    case Kind::none:
        return "no display";
    case Kind::x11:
        return "X11";
    case Kind::wayland:
        break;
    }
    // Indexed by the value of Family, so the order must stay that of the enumerators.
    const char* names[] = {"none", "wlroots", "KWin", "mutter", "other"};
    return std::string("Wayland (") + names[static_cast<int>(family)] + ")" +
           (xDisplay ? " with Xwayland" : " without X") + (waylandDisplay ? "" : ", display not reachable");
}

Session classifySession(const SessionFacts& facts) {
    Session session;
    session.xDisplay = facts.xDisplayOpens;
    session.waylandDisplay = facts.waylandDisplayOpens;
    session.layerShell = hasGlobal(facts, [](const std::string& g) { return g == "zwlr_layer_shell_v1"; });
    session.virtualKeyboard =
        hasGlobal(facts, [](const std::string& g) { return g == "zwp_virtual_keyboard_manager_v1"; });
    // Tested before X, because Xwayland makes an X display open in a Wayland session too. The kind
    // is Wayland even when the connection failed; waylandDisplay then stays false.
    if (!facts.waylandDisplay.empty() || facts.sessionType == "wayland") {
        session.kind = Session::Kind::wayland;
        session.family = familyOf(facts);
        session.sway = !facts.swaySocket.empty();
    } else if (facts.xDisplayOpens) {
        session.kind = Session::Kind::x11;
    }
    return session;
}

WindowChoices chooseWindows(const Session& session, const std::string& given) {
    const bool layers = session.waylandDisplay && session.layerShell;
    // The prefix test also takes variants such as "wayland-egl"; "xcb" is kept without layer
    // surfaces.
    if (!given.empty())
        return {given, layers && given.starts_with("wayland")};
    using F = Session::Family;
    switch (session.kind) {
    case Session::Kind::none:
        return {"offscreen", false};
    case Session::Kind::x11:
        return {};
    case Session::Kind::wayland:
        break;
    }
    if (session.family == F::wlroots && layers)
        return {"wayland", true};
    // Comes before the general layer-shell test: KWin with both a layer shell and an X display
    // gets "xcb", and without the X display it goes on to "wayland" with layers.
    if ((session.family == F::kwin || session.family == F::mutter) && session.xDisplay)
        return {"xcb", false};
    if (layers)
        return {"wayland", true};
    if (session.xDisplay)
        return {"xcb", false};
    if (session.waylandDisplay)
        return {"wayland", false};
    // Reached when neither display can be used, for example WAYLAND_DISPLAY set but not answering
    // and no X display.
    return {"offscreen", false};
}

SessionFacts readSessionFacts(double connectSeconds, double answerSeconds) {
    SessionFacts facts;
    facts.waylandDisplay = environment("WAYLAND_DISPLAY");
    facts.sessionType = environment("XDG_SESSION_TYPE");
    facts.swaySocket = environment("SWAYSOCK");
    facts.currentDesktop = environment("XDG_CURRENT_DESKTOP");
    const std::string x = environment("DISPLAY");
    facts.xDisplayOpens = !x.empty() && XConnection::open(x) != nullptr;
    if (!facts.waylandDisplay.empty()) {
        if (wl_display* display = connectWaylandDisplay(connectSeconds, &facts.waylandProblem)) {
            Registry registry;
            // Static because libwayland keeps the pointer to the listener rather than a copy.
            // `registry` must likewise outlive the dispatching, which ends within this block.
            static const wl_registry_listener listener{announced, removed};
            wl_registry* handle = wl_display_get_registry(display);
            wl_registry_add_listener(handle, &listener, &registry);
            // A display that takes the connection and never answers counts as one that cannot be reached.
            facts.waylandDisplayOpens = roundtripWithin(display, answerSeconds);
            // Globals that arrived before a timeout are dropped, so a partial list never decides
            // the family.
            if (facts.waylandDisplayOpens) {
                facts.waylandGlobals = std::move(registry.globals);
            } else {
                char bound[32];
                std::snprintf(bound, sizeof(bound), "%g s", answerSeconds);
                facts.waylandProblem = "the Wayland display " + facts.waylandDisplay + " did not answer within " + bound;
            }
            // The registry proxy belongs to the connection, so it is destroyed before the
            // disconnect.
            wl_registry_destroy(handle);
            wl_display_disconnect(display);
        }
    }
    return facts;
}

// `problem` is overwritten on success too, with an empty text.
Session probeSession(std::string* problem) {
    const SessionFacts facts = readSessionFacts();
    if (problem)
        *problem = facts.waylandProblem;
    return classifySession(facts);
}

} // namespace pelmix
