/*
 * Ties windows to applications and answers questions about running applications from that match.
 * Windows and installed entries are asked for again when needed rather than kept here; resolve()
 * finds a window's application id and describe() adds the name to show. The state that changes is
 * launched_: launch() fills it and resolve() consults it first, so a launched process's window is
 * recognised whatever its class. Desktop switching uses the WindowSystem alone.
 */
#include "platform/workspace/Workspace.h"

#include <algorithm>
#include <cctype>

namespace pelmix {
namespace {

bool sameLetters(const std::string& a, const std::string& b) {
    // Empty never matches: otherwise an entry without StartupWMClass would claim every window that
    // has no class.
    return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        // tolower() is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool namesWindow(const std::string& name, const WindowInfo& window) {
    return sameLetters(name, window.wmClass) || sameLetters(name, window.wmInstance);
}

// "org.gnome.Gnote" → "Gnote"; an id without dots is its own last part.
std::string lastPart(const std::string& id) {
    const auto dot = id.rfind('.');
    return dot == std::string::npos ? id : id.substr(dot + 1);
}

std::string basename(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kLaunchesKept = 32;

} // namespace

Workspace::Workspace(WindowSystem& windows, Applications& apps, std::vector<std::string> knownIDs)
    : windows_(windows), apps_(apps), knownIDs_(std::move(knownIDs)) {}

std::optional<std::string> Workspace::resolve(const WindowInfo& window, const std::vector<AppEntry>& entries) const {
    // Pid 0 means unknown. The search runs from the newest launch back, so when the system reuses
    // a pid the latest id wins.
    if (window.pid > 0)
        for (auto it = launched_.rbegin(); it != launched_.rend(); ++it)
            if (it->first == window.pid)
                return it->second;
    // Each rule tries all entries before the next, weaker one starts, so a StartupWMClass match
    // late in the list beats an id match early in it.
    for (const auto& entry : entries)
        if (namesWindow(entry.startupWMClass, window))
            return entry.id;
    for (const auto& entry : entries)
        if (namesWindow(entry.id, window))
            return entry.id;
    // An entry that declares a StartupWMClass has already failed to match by it, so the looser
    // guesses leave it out.
    for (const auto& entry : entries)
        if (entry.startupWMClass.empty() && namesWindow(lastPart(entry.id), window))
            return entry.id;
    for (const auto& entry : entries)
        if (entry.startupWMClass.empty() && namesWindow(basename(entry.executable), window))
            return entry.id;
    for (const auto& id : knownIDs_)
        if (namesWindow(id, window))
            return id;
    return std::nullopt;
}

RunningApp Workspace::describe(const WindowInfo& window, const std::vector<AppEntry>& entries) const {
    // The window's class stands as the name unless an installed entry supplies one; an id found
    // only through knownIDs_ keeps the class.
    RunningApp app{resolve(window, entries), window.wmClass, window.pid, window.id};
    if (app.bundleID)
        for (const auto& entry : entries)
            if (entry.id == *app.bundleID && !entry.name.empty())
                app.name = entry.name;
    return app;
}

std::optional<std::string> Workspace::bundleIDOf(const WindowInfo& window) {
    return resolve(window, apps_.installed());
}

std::optional<RunningApp> Workspace::frontmost() {
    const WindowID active = windows_.activeWindow();
    if (active == 0)
        return std::nullopt;
    // A second query after activeWindow(), so the active window may be absent from this list.
    const auto list = windows_.windows();
    auto it = std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == active; });
    if (it == list.end())
        return RunningApp{std::nullopt, {}, 0, active}; // an unmanaged window has focus: no application known
    return describe(*it, apps_.installed());
}

std::vector<RunningApp> Workspace::running() {
    const auto entries = apps_.installed();
    std::vector<RunningApp> out;
    for (const auto& window : windows_.windows()) {
        if (!window.ordinary)
            continue;
        RunningApp app = describe(window, entries);
        // The list is topmost first, so the window kept for an id is its topmost ordinary one.
        // Windows without an id are never merged.
        if (app.bundleID &&
            std::any_of(out.begin(), out.end(), [&](const RunningApp& a) { return a.bundleID == app.bundleID; }))
            continue;
        out.push_back(std::move(app));
    }
    return out;
}

std::vector<WindowInfo> Workspace::windowsOf(const std::string& bundleID) {
    const auto entries = apps_.installed();
    std::vector<WindowInfo> out;
    // Unlike running(), this includes windows that are not ordinary.
    for (const auto& window : windows_.windows())
        if (resolve(window, entries) == bundleID)
            out.push_back(window);
    return out;
}

bool Workspace::activate(const RunningApp& app) {
    const auto list = windows_.windows();
    // The id may be stale by now, and is 0 in what launch() returns; both cases fall back to the
    // application id.
    if (app.window != 0 &&
        std::any_of(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == app.window; }))
        return windows_.activate(app.window);
    if (!app.bundleID)
        return false;
    const auto mine = windowsOf(*app.bundleID);
    return !mine.empty() && windows_.activate(mine.front().id);
}

bool Workspace::activateWindow(WindowID window) {
    return windows_.activate(window);
}

std::variant<RunningApp, std::string> Workspace::launch(const std::string& bundleID) {
    auto started = apps_.launch(bundleID);
    if (auto* error = std::get_if<std::string>(&started))
        return *error;
    const long pid = std::get<long>(started);
    // Only a real pid is remembered; past kLaunchesKept the oldest launch is dropped from the
    // front.
    if (pid > 0) {
        launched_.emplace_back(pid, bundleID);
        if (launched_.size() > kLaunchesKept)
            launched_.pop_front();
    }
    RunningApp app{bundleID, bundleID, pid, 0};
    if (auto entry = apps_.find(bundleID); entry && !entry->name.empty())
        app.name = entry->name;
    return app;
}

Workspace::DesktopSwitch Workspace::switchDesktop(int step) {
    const auto current = windows_.currentDesktop();
    const int count = windows_.desktopCount();
    if (!current || count < 1)
        return DesktopSwitch::noDesktops;
    // With 4 desktops and the third shown (index 2), a step of 5 is clamped to 3 and switches;
    // from index 3 the same step stays at 3 and gives atEnd, as does a step of 0.
    const int target = std::clamp(*current + step, 0, count - 1);
    if (target == *current)
        return DesktopSwitch::atEnd;
    return windows_.switchToDesktop(target) ? DesktopSwitch::switched : DesktopSwitch::refused;
}

} // namespace pelmix
