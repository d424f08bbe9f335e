// Running applications as the desktop shows them: managed windows grouped by the desktop entry they belong to,
// the frontmost one, activating and launching, and switching virtual desktops.
//
// A window belongs to the entry that this program launched as its _NET_WM_PID, else to the first entry whose
// StartupWMClass, then id, then (for entries without StartupWMClass) id's last dot-separated part or Exec program
// equals the window's WM_CLASS class or instance (letter case ignored), else to one of the known ids that equals
// the class or instance. A window that matches nothing has no application id. `xprop WM_CLASS _NET_WM_PID` shows
// what a window carries.
#pragma once

#include "platform/apps/Applications.h"
#include "platform/workspace/WindowSystem.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pelmix {

struct RunningApp {
    std::optional<std::string> bundleID; // the desktop-file id; none when its window matches no entry
    std::string name;                    // the entry's name, else the window's class
    long pid = 0;
    WindowID window = 0; // the window it was found by: the active one for the frontmost, else its topmost

    bool operator==(const RunningApp&) const = default;
};

class Workspace {
public:
    // `knownIDs`: ids recognised from WM_CLASS even when no entry is installed (meeting applications, browsers).
    Workspace(WindowSystem& windows, Applications& apps, std::vector<std::string> knownIDs = {});
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // The application of the active window; none when no window is active.
    std::optional<RunningApp> frontmost();
    // One per application id with an ordinary window (windows without an id: one each), topmost first.
    std::vector<RunningApp> running();
    // The windows of `bundleID`, topmost first.
    std::vector<WindowInfo> windowsOf(const std::string& bundleID);
    std::optional<std::string> bundleIDOf(const WindowInfo& window);

    // Activates the window `app` was found by when it still exists, else the topmost window of its id.
    bool activate(const RunningApp& app);
    bool activateWindow(WindowID window);
    // Starts the entry; the started application (its id, name and process), or why it did not start.
    std::variant<RunningApp, std::string> launch(const std::string& bundleID);

    std::optional<AppEntry> entry(const std::string& bundleID) { return apps_.find(bundleID); }
    // Starts the application's program with `arguments` (Applications::launchWith).
    std::optional<std::string> launchWith(const std::string& bundleID, const std::vector<std::string>& arguments) {
        return apps_.launchWith(bundleID, arguments);
    }
    std::vector<AppEntry> installed() { return apps_.installed(); }

    // What a desktop switch came to: another desktop shown; none at the first or the last desktop; none because the
    // window manager publishes no desktops (or none at all runs); or the switch was refused.
    enum class DesktopSwitch { switched, atEnd, noDesktops, refused };
    // Shows the desktop `step` places to the right (negative: left); stays put at the first and the last desktop.
    DesktopSwitch switchDesktop(int step);
    // Why this session's desktops cannot be switched, for the user; none where they can.
    std::optional<std::string> desktopsUnavailable() { return windows_.desktopsUnavailable(); }

private:
    std::optional<std::string> resolve(const WindowInfo& window, const std::vector<AppEntry>& entries) const;
    RunningApp describe(const WindowInfo& window, const std::vector<AppEntry>& entries) const;

    WindowSystem& windows_;
    Applications& apps_;
    std::vector<std::string> knownIDs_;
    // Process id → the id this program launched it as, the newest last; a few dozen are enough to recognise the
    // windows of recent launches.
    std::deque<std::pair<long, std::string>> launched_;
};

} // namespace pelmix
