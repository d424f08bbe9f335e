// Icons of installed applications by desktop-file id (what the zone actions store as the application's id).
#pragma once

#include <QIcon>

#include <string>

namespace pelmix {

class AppIcons {
public:
    AppIcons() = default;
    AppIcons(const AppIcons&) = delete;
    AppIcons& operator=(const AppIcons&) = delete;
    virtual ~AppIcons() = default;

    // Whether an application with this id is installed.
    virtual bool installed(const std::string& appID) = 0;
    // Its icon; a null icon when it is not installed or has none that can be drawn.
    virtual QIcon icon(const std::string& appID) = 0;
};

// The desktop's applications through GIO. Each id is looked up once and kept until the set of installed
// applications changes (GAppInfoMonitor), so drawing never searches the desktop entries. Main thread only.
AppIcons& systemAppIcons();

} // namespace pelmix
