// The session probe: which session and compositor family the environment and the Wayland globals name, and how
// the program's windows are shown in each.
#include "fakes/SilentSocket.h"
#include "fakes/TempDir.h"
#include "platform/session/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace pelmix {
namespace {

using K = Session::Kind;
using F = Session::Family;

// Globals as each compositor of Debian 12 announces them (a few of each, measured).
const std::vector<std::string> kSway{"wl_compositor",          "wl_shm",
                                     "org_kde_kwin_idle",      "org_kde_kwin_server_decoration_manager",
                                     "zwlr_layer_shell_v1",    "zwlr_screencopy_manager_v1",
                                     "zwp_virtual_keyboard_manager_v1", "xdg_wm_base"};
// Shares the layer shell and org_kde_kwin_idle with the sway list above, so neither of these can
// tell the two families apart; the Plasma and other KDE names have to.
const std::vector<std::string> kKWin{"wl_compositor",     "zwlr_layer_shell_v1", "zwlr_data_control_manager_v1",
                                     "org_kde_kwin_idle", "org_kde_plasma_window_management",
                                     "org_kde_kwin_fake_input", "kde_output_device_v2", "xdg_wm_base"};
// Has neither the layer shell nor a KDE name; gtk_shell1 is the entry particular to GNOME's
// compositor.
const std::vector<std::string> kMutter{"wl_compositor", "gtk_shell1", "xdg_wm_base", "zwp_linux_dmabuf_v1"};

TEST(SessionProbe, NamesTheSessionAndTheCompositorFamily) {
    struct Case {
        const char* name;
        SessionFacts facts;
        K kind;
        F family;
        // Expected only where SWAYSOCK is set in a Wayland session. Sway's globals alone give the
        // wlroots family but leave this false, and a socket left over in an X session does not set
        // it either.
        bool sway = false;
    };
    // Facts a row does not name keep their defaults. A Wayland display that is named counts even
    // when it does not open, and wins over an X display that does; an empty name counts as no
    // name. Without globals the family comes from SWAYSOCK or the desktop's name, where
    // "ubuntu:GNOME" is a colon-separated list and one matching entry is enough.
    const Case cases[] = {
        {"nothing", {}, K::none, F::none},
        {"X server", {.sessionType = "x11", .xDisplayOpens = true}, K::x11, F::none},
        {"X named tty", {.sessionType = "tty", .xDisplayOpens = true}, K::x11, F::none},
        {"empty WAYLAND_DISPLAY", {.waylandDisplay = "", .xDisplayOpens = true}, K::x11, F::none},
        {"sway by globals", {.waylandDisplay = "wayland-1", .waylandDisplayOpens = true, .waylandGlobals = kSway},
         K::wayland, F::wlroots},
        {"KWin offers the layer shell too",
         {.waylandDisplay = "wayland-0", .waylandDisplayOpens = true, .waylandGlobals = kKWin}, K::wayland, F::kwin},
        {"mutter", {.waylandDisplay = "wayland-0", .waylandDisplayOpens = true, .waylandGlobals = kMutter},
         K::wayland, F::mutter},
        {"only SWAYSOCK", {.waylandDisplay = "wayland-1", .swaySocket = "/run/sway.sock"}, K::wayland, F::wlroots,
         true},
        {"sway by SWAYSOCK and globals",
         {.waylandDisplay = "wayland-1", .swaySocket = "/run/sway.sock", .waylandDisplayOpens = true,
          .waylandGlobals = kSway},
         K::wayland, F::wlroots, true},
        {"SWAYSOCK left over in an X session", {.sessionType = "x11", .swaySocket = "/run/sway.sock",
                                                .xDisplayOpens = true}, K::x11, F::none},
        {"only the desktop's name", {.sessionType = "wayland", .currentDesktop = "ubuntu:GNOME"}, K::wayland,
         F::mutter},
        {"KDE by name", {.waylandDisplay = "wayland-0", .currentDesktop = "KDE"}, K::wayland, F::kwin},
        {"layer shell alone is no family",
         {.waylandDisplay = "wayland-0", .waylandDisplayOpens = true, .waylandGlobals = {"zwlr_layer_shell_v1"}},
         K::wayland, F::other},
        {"session type alone", {.sessionType = "wayland"}, K::wayland, F::other},
        {"unreachable display still Wayland", {.waylandDisplay = "wayland-0", .xDisplayOpens = true}, K::wayland,
         F::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Session s = classifySession(c.facts);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.family, c.family);
        EXPECT_EQ(s.sway, c.sway);
        // The X display is carried over whatever the kind is: a Wayland session with X open keeps
        // it as true, and the choice of windows below depends on that to go through Xwayland.
        EXPECT_EQ(s.xDisplay, c.facts.xDisplayOpens);
    }
}

TEST(SessionProbe, ChoosesHowTheWindowsAreShown) {
    // Builds a Wayland session from the facts the choice turns on. By default its display can be
    // reached; the two rows about an unreachable one pass false.
    auto wayland = [](F family, bool x, bool layerShell, bool reachable = true) {
        return Session{.kind = K::wayland, .family = family, .xDisplay = x, .waylandDisplay = reachable,
                       .layerShell = layerShell};
    };
    struct Case {
        const char* name;
        Session session;
        // The platform the user named beforehand; empty when none was named.
        std::string given;
        // The platform to use, and whether the windows become layer surfaces.
        WindowChoices windows;
    };
    // A given platform is kept. Otherwise wlroots goes native even with X present, while the other
    // families prefer X and go native only without it. A Wayland display that cannot be reached
    // leaves X, or offscreen when there is no X. Layer surfaces need both the native platform and
    // a compositor that offers them: KWin with X gets {"xcb", false}, but {"wayland", true} once
    // the user asks for wayland.
    const Case cases[] = {
        {"no display", {}, "", {"offscreen", false}},
        {"X11", {.kind = K::x11, .xDisplay = true}, "", {"", false}},
        {"sway with Xwayland: natively, layer surfaces", wayland(F::wlroots, true, true), "", {"wayland", true}},
        {"sway without X", wayland(F::wlroots, false, true), "", {"wayland", true}},
        {"KWin with Xwayland: through it", wayland(F::kwin, true, true), "", {"xcb", false}},
        {"KWin without X: layer surfaces", wayland(F::kwin, false, true), "", {"wayland", true}},
        {"mutter with Xwayland: through it", wayland(F::mutter, true, false), "", {"xcb", false}},
        {"mutter without X: ordinary windows", wayland(F::mutter, false, false), "", {"wayland", false}},
        {"unknown compositor with X", wayland(F::other, true, false), "", {"xcb", false}},
        {"unreachable Wayland display with X", wayland(F::other, true, false, false), "", {"xcb", false}},
        {"unreachable Wayland display alone", wayland(F::other, false, true, false), "", {"offscreen", false}},
        {"the user's choice is kept", wayland(F::wlroots, true, true), "xcb", {"xcb", false}},
        {"offscreen is kept", {}, "offscreen", {"offscreen", false}},
        {"a native choice still gets layer surfaces", wayland(F::kwin, true, true), "wayland", {"wayland", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseWindows(c.session, c.given), c.windows);
    }
}

TEST(SessionProbe, DescribesTheSessionForTheLog) {
    EXPECT_EQ(Session{}.describe(), "no display");
    // The parentheses are needed: the preprocessor does not group by braces, so the comma between
    // the initializers would otherwise split the macro's arguments.
    EXPECT_EQ((Session{.kind = K::x11, .xDisplay = true}).describe(), "X11");
    EXPECT_EQ((Session{.kind = K::wayland, .family = F::wlroots, .xDisplay = true, .waylandDisplay = true}).describe(),
              "Wayland (wlroots) with Xwayland");
    EXPECT_EQ((Session{.kind = K::wayland, .family = F::kwin, .waylandDisplay = true}).describe(),
              "Wayland (KWin) without X");
}

// A Wayland socket that never takes the connection, and one that takes it and never answers: the probe waits its
// bound for each, says why, and counts the display as one it cannot reach.
TEST(SessionProbe, AWaylandDisplayThatDoesNotAnswerIsOneItCannotReach) {
    struct Case {
        const char* name;
        // Picks the kind of silence: true for a socket that does not take the connection, false
        // for one that takes it and then says nothing.
        bool full;
        std::string problem; // after the socket's path
    };
    const Case cases[] = {
        {"never accepts", true, " did not accept the connection within 0.3 s"},
        {"accepts and never answers", false, " did not answer within 0.3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = (dir / "wayland-silent").string();
        // Held by pointer so that the test can destroy it early, while the probe is still waiting
        // on it.
        auto silent = std::make_unique<test::SilentSocket>(path, c.full);
        test::ScopedEnv display("WAYLAND_DISPLAY", path.c_str());
        // Takes DISPLAY away for the case. With an X server in reach the session would be shown
        // through xcb, and the offscreen expectation at the end would fail.
        test::ScopedEnv noX("DISPLAY", nullptr);
        // Runs on a thread of its own so that a probe that hangs can be noticed. Both bounds are
        // 0.3 s, the figure each expected message quotes.
        auto probed = std::async(std::launch::async, [] { return readSessionFacts(0.3, 0.3); });
        // Far above the two bounds together (0.6 s), so a slow machine does not fail the case. On
        // a timeout the socket has to go before get() below, which would otherwise block for as
        // long as the probe does.
        if (probed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the probe still waits after 20 s";
            silent.reset(); // refuses what waits
        }
        const SessionFacts facts = probed.get();
        EXPECT_FALSE(facts.waylandDisplayOpens);
        EXPECT_EQ(facts.waylandProblem, "the Wayland display " + path + c.problem);
        const Session session = classifySession(facts);
        // The variable still names a Wayland display, so the session stays a Wayland one although
        // nothing answered. With that display out of reach and no X, only offscreen is left.
        EXPECT_TRUE(session.wayland());
        EXPECT_EQ(chooseWindows(session, ""), (WindowChoices{"offscreen", false}));
    }
}

} // namespace
} // namespace pelmix
