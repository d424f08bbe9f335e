// What the desktop entries say of an application's icon, by desktop-file id (what the zone actions store as the
// application's id), and word of the installed applications changing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmix {

struct AppIconSource {
    bool installed = false;                // a desktop file of that name exists and GIO reads it
    std::vector<std::string> themedNames;  // the icon's names in the icon theme, best first
    std::string file;                      // else the icon's file; empty when none
};

// Through GIO (GDesktopAppInfo), uncached: installed when a regular desktop file of that name exists; an id holding
// a path separator is no desktop-file name.
AppIconSource lookUpAppIcon(const std::string& appID);

// Calls `changed` (on the main thread's GLib context) whenever GIO reports that the installed applications changed
// (GAppInfoMonitor). Kept until exit.
void watchInstalledApplications(std::function<void()> changed);

} // namespace pelmix
