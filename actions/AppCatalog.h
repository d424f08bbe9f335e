// The applications a zone can open: those running now, then the installed ones, each listed once.
#pragma once

#include "platform/apps/Applications.h"
#include "platform/workspace/Workspace.h"

#include <string>
#include <vector>

namespace pelmix {

struct AppInfo {
    std::string name;
    std::string bundleID; // the desktop-file id, unique within one catalogue
    std::string url;      // the desktop entry's file
    bool isRunning = false;
    std::string icon; // the entry's icon: a theme icon name or a file path; empty when none

    const std::string& id() const { return bundleID; }
    bool operator==(const AppInfo& other) const {
        return name == other.name && bundleID == other.bundleID && url == other.url && isRunning == other.isRunning;
    }
};

namespace AppCatalog {

// `running` as Workspace::running() gives it, read on the main thread; the entries are read here, so this may run
// on a background thread. Running applications with an entry first (never this program itself, `ownID`), then the
// installed entries not listed yet, each group sorted by name (letter case ignored, equal names keep their order).
std::vector<AppInfo> load(const std::vector<RunningApp>& running, Applications& apps, const std::string& ownID);

} // namespace AppCatalog
} // namespace pelmix
