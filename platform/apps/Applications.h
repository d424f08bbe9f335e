// Installed applications: the desktop entries (freedesktop Desktop Entry files) that GIO lists, found by their
// desktop-file id without ".desktop" ("org.gnome.Gnote", "firefox").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmix {

struct AppEntry {
    std::string id;             // desktop-file id without ".desktop"
    std::string name;           // Name, localised
    std::string path;           // the .desktop file
    std::string icon;           // a theme icon name or an absolute file path; empty when none
    std::string startupWMClass; // StartupWMClass; empty when none
    std::string executable;     // the program of Exec, as written; empty when none

    bool operator==(const AppEntry&) const = default;
};

class Applications {
public:
    Applications() = default;
    Applications(const Applications&) = delete;
    Applications& operator=(const Applications&) = delete;
    virtual ~Applications() = default;

    // The entries meant to be shown in menus, each id once (the first in the XDG data folders wins), as last read;
    // never waits for a reading (empty until the first one finished). Safe from any thread.
    virtual std::vector<AppEntry> installed() = 0;
    // The entry with this id, shown in menus or not; none when no such entry exists.
    virtual std::optional<AppEntry> find(const std::string& id) = 0;
    // Starts the entry's program; the process id of the started program, or a text saying why it did not start.
    virtual std::variant<long, std::string> launch(const std::string& id) = 0;
    // Starts the entry's program (the first word of its Exec, found on PATH) with `arguments` in place of the rest
    // of Exec, detached: none when it started, else a text saying why not.
    virtual std::optional<std::string> launchWith(const std::string& id, const std::vector<std::string>& arguments) = 0;
};

// GIO's GDesktopAppInfo over the regular files of applicationFolders(), read again when a folder changes (which
// needs the main loop of the calling thread). Launching needs no main loop: the started program is not our child to
// reap.
std::unique_ptr<Applications> makeApplications();

} // namespace pelmix
