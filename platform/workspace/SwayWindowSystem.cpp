#include "platform/workspace/SwayWindowSystem.h"

#include "platform/session/SwayIpc.h"
#include "platform/workspace/SwayTree.h"

namespace pelmix {
namespace {

// Sway over its IPC socket: windows from GET_TREE, desktops from GET_WORKSPACES, both changed by RUN_COMMAND.
class SwayWindowSystem final : public WindowSystem {
public:
    explicit SwayWindowSystem(std::string socketPath) : ipc_(std::move(socketPath)) {}

    std::vector<WindowInfo> windows() override {
        auto tree = reply(SwayIpc::getTree);
        return tree ? parsed([&] { return swayWindows(*tree); }, std::vector<WindowInfo>{}) : std::vector<WindowInfo>{};
    }

    WindowID activeWindow() override {
        auto tree = reply(SwayIpc::getTree);
        return tree ? parsed([&] { return swayFocusedWindow(*tree); }, WindowID{0}) : 0;
    }

    // `swaymsg '[con_id=N] focus'` shows the window's workspace and focuses it.
    bool activate(WindowID window) override {
        return window != 0 && run("[con_id=" + std::to_string(window) + "] focus");
    }

    std::optional<int> currentDesktop() override { return desktops().current; }
    int desktopCount() override { return desktops().count; }

    // The rule of swayDesktops(): desktop i is workspace number i + 1, as Mod+1 … Mod+0 of sway's default
    // configuration reach them; `workspace number` creates it on the focused output when it does not exist yet.
    bool switchToDesktop(int index) override {
        return index >= 0 && run("workspace number " + std::to_string(index + 1));
    }

    // The program's own windows are layer surfaces under sway, above everything on every workspace already.
    bool showOnEveryDesktop(WindowID) override { return false; }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return windows.empty(); }
    bool compositing() override { return true; }

private:
    SwayDesktops desktops() {
        auto workspaces = reply(SwayIpc::getWorkspaces);
        return workspaces ? parsed([&] { return swayDesktops(*workspaces); }, SwayDesktops{}) : SwayDesktops{};
    }

    std::optional<nlohmann::json> reply(SwayIpc::Type type) {
        auto answer = ipc_.request(type);
        // A failure reads as nothing here: no windows, no desktop, a request not made.
        if (std::holds_alternative<std::string>(answer))
            return std::nullopt;
        return std::get<nlohmann::json>(std::move(answer));
    }

    bool run(const std::string& command) {
        return !ipc_.command(command);
    }

    // A reply of an unexpected shape (a field of another type) reads as nothing.
    template <typename F, typename T>
    T parsed(F&& read, T fallback) {
        try {
            return read();
        } catch (const nlohmann::json::exception&) {
            return fallback;
        }
    }


    SwayIpc ipc_;
};

} // namespace

std::unique_ptr<WindowSystem> makeSwayWindowSystem(const std::string& socketPath) {
    return std::make_unique<SwayWindowSystem>(socketPath);
}

} // namespace pelmix
