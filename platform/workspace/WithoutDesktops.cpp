/*
 * Wraps another window system: window queries and requests pass straight through to it, while the
 * desktop methods answer on their own that there are none. Because currentDesktop() is empty,
 * Workspace::switchDesktop() returns noDesktops before it would call switchToDesktop().
 */
#include "platform/workspace/ForeignToplevelWindowSystem.h"
#include "platform/workspace/WindowSystem.h"

namespace pelmix {
namespace {

// The windows of `inner`; desktops refused with kNoDesktops.
class WithoutDesktops final : public WindowSystem {
public:
    // Takes ownership of `inner`, which must not be null: the forwarding methods dereference it
    // without a check.
    explicit WithoutDesktops(std::unique_ptr<WindowSystem> inner) : inner_(std::move(inner)) {}

    std::vector<WindowInfo> windows() override { return inner_->windows(); }
    WindowID activeWindow() override { return inner_->activeWindow(); }
    bool activate(WindowID window) override { return inner_->activate(window); }
    std::optional<int> currentDesktop() override { return std::nullopt; }
    int desktopCount() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    // Still forwarded, since it places a window rather than switching desktops.
    bool showOnEveryDesktop(WindowID window) override { return inner_->showOnEveryDesktop(window); }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return inner_->keepOnTop(windows); }
    std::optional<std::string> desktopsUnavailable() override { return kNoDesktops; }

private:
    std::unique_ptr<WindowSystem> inner_;
};

} // namespace

std::unique_ptr<WindowSystem> makeWindowSystemWithoutDesktops(std::unique_ptr<WindowSystem> windows) {
    return std::make_unique<WithoutDesktops>(std::move(windows));
}

} // namespace pelmix
