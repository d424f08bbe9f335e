// Icons of installed applications by desktop-file id (what the zone actions store as the application's id).
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>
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

// Keeps what `lookUp` finds for each id until forget(), so drawing never searches the desktop entries.
class CachedAppIcons final : public AppIcons {
public:
    struct Entry {
        bool installed = false;
        QIcon icon;
    };
    explicit CachedAppIcons(std::function<Entry(const std::string&)> lookUp) : lookUp_(std::move(lookUp)) {}

    bool installed(const std::string& appID) override { return entry(appID).installed; }
    QIcon icon(const std::string& appID) override { return entry(appID).icon; }
    // The installed applications changed: look every id up again.
    void forget() { cache_.clear(); }

private:
    const Entry& entry(const std::string& appID);

    std::function<Entry(const std::string&)> lookUp_;
    QHash<QString, Entry> cache_;
};

// The desktop's applications (platform/apps' lookUpAppIcon), forgotten whenever the installed applications change.
// Main thread only.
AppIcons& systemAppIcons();
// What the desktop entries give for one id, uncached: installed when a desktop file of that name exists; its themed or file icon.
CachedAppIcons::Entry lookUpDesktopApp(const std::string& appID);

} // namespace pelmix
