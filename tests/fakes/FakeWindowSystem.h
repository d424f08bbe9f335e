// A window manager in memory: windows topmost first, an active window and desktops, recording every request.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <algorithm>
#include <vector>

namespace pelmix::test {

class FakeWindowSystem final : public WindowSystem {
public:
    std::vector<WindowInfo> windows() override { return list; }
    WindowID activeWindow() override { return active; }
    bool activate(WindowID window) override {
        activated.push_back(window);
        if (!honoursActivation)
            return true;
        auto it = std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == window; });
        if (it == list.end())
            return false;
        std::rotate(list.begin(), it, it + 1);
        active = window;
        return true;
    }
    std::optional<int> currentDesktop() override { return desktop; }
    int desktopCount() override { return desktops; }
    bool switchToDesktop(int index) override {
        switches.push_back(index);
        if (!honoursSwitches)
            return false;
        desktop = index;
        return true;
    }

    bool showOnEveryDesktop(WindowID window) override {
        everyDesktop.push_back(window);
        return true;
    }
    bool keepOnTop(const std::vector<WindowID>& windows) override {
        keptOnTop = windows;
        return true;
    }
    std::optional<std::string> desktopsUnavailable() override { return noDesktops; }

    // Adds a window on top and makes it active.
    WindowInfo& open(WindowInfo window) {
        list.insert(list.begin(), window);
        active = window.id;
        return list.front();
    }

    std::vector<WindowInfo> list;
    WindowID active = 0;
    bool honoursActivation = true;
    std::optional<int> desktop = 0;
    int desktops = 4;
    bool honoursSwitches = true;           // false: every switch is refused, as by a broken connection
    std::optional<std::string> noDesktops; // a session whose desktops this program cannot switch says why
    std::vector<WindowID> activated;
    std::vector<int> switches;
    std::vector<WindowID> everyDesktop;
    std::vector<WindowID> keptOnTop;
};

} // namespace pelmix::test
