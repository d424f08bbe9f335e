/*
 * Chooses how a session's windows and desktops are reached, from whether it runs on Wayland and
 * which compositor family it belongs to. An X session gets the plain window system; on Wayland
 * that same one serves as a helper for KWin, as the whole answer for mutter, and as the last
 * resort behind a wrapper that refuses desktops. Only the sway and KWin choices receive the
 * problem callback.
 */
#include "platform/session/Session.h"
#include "platform/workspace/ForeignToplevelWindowSystem.h"
#include "platform/workspace/KWinWindowSystem.h"
#include "platform/workspace/SwayWindowSystem.h"
#include "platform/workspace/WindowSystem.h"

#include <cstdlib>

namespace pelmix {
namespace {

// The windows of `inner`; desktops refused with kNoDesktops.
class WithoutDesktops final : public WindowSystem {
public:
    explicit WithoutDesktops(std::unique_ptr<WindowSystem> inner) : inner_(std::move(inner)) {}

    std::vector<WindowInfo> windows() override { return inner_->windows(); }
    WindowID activeWindow() override { return inner_->activeWindow(); }
    bool activate(WindowID window) override { return inner_->activate(window); }
    // No current desktop, a count of 0 and a refused switch agree with each other, so a caller
    // asking any one of them finds no desktops.
    std::optional<int> currentDesktop() override { return std::nullopt; }
    int desktopCount() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    bool showOnEveryDesktop(WindowID window) override { return inner_->showOnEveryDesktop(window); }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return inner_->keepOnTop(windows); }
    bool compositing() override { return inner_->compositing(); }
    std::optional<std::string> desktopsUnavailable() override { return kNoDesktops; }

private:
    std::unique_ptr<WindowSystem> inner_;
};

// A variable set to an empty string counts as unset, and the null test must come first because
// getenv returns null for a missing one.
bool swaySocket() {
    const char* socket = std::getenv("SWAYSOCK");
    return socket && *socket;
}

} // namespace

std::unique_ptr<WindowSystem> makeWindowSystem(const Session& session,
                                               std::function<void(const std::string&)> problem) {
    if (!session.wayland())
        return makeWindowSystem();
    switch (session.family) {
    case Session::Family::wlroots:
        if (swaySocket())
            return makeSwayWindowSystem({.problem = std::move(problem)});
        // Other wlroots compositors list their windows to any client; none offers workspaces to one.
        if (auto toplevels = makeForeignToplevelWindowSystem())
            return toplevels;
        // Without the toplevel manager this leaves the switch for the wrapper at the end.
        break;
    case Session::Family::kwin:
        return makeKWinWindowSystem(makeWindowSystem(), {.problem = std::move(problem)});
    case Session::Family::mutter:
        // mutter's Xwayland keeps EWMH for its X windows and switches workspaces by _NET_CURRENT_DESKTOP (measured);
        // its native windows are not seen.
        return makeWindowSystem();
    case Session::Family::none:
    case Session::Family::other:
        break;
    }
    // Reached by families none and other too: windows still work, desktops are refused.
    return std::make_unique<WithoutDesktops>(makeWindowSystem());
}

} // namespace pelmix
