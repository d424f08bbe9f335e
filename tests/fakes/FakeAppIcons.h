// Installed applications and their icons as a test declares them; counts the lookups.
#pragma once

#include "ui/common/AppIcons.h"

#include <QPixmap>

#include <map>
#include <string>

namespace pelmix::test {

class FakeAppIcons final : public AppIcons {
public:
    // An installed application drawn as a square of `color`; a null colour installs it without an icon.
    void install(const std::string& appID, QColor color) {
        QIcon icon;
        if (color.isValid()) {
            QPixmap pixmap(64, 64);
            pixmap.fill(color);
            icon = QIcon(pixmap);
        }
        apps_[appID] = icon;
    }
    void uninstall(const std::string& appID) { apps_.erase(appID); }

    bool installed(const std::string& appID) override {
        ++lookups;
        return apps_.count(appID) > 0;
    }
    QIcon icon(const std::string& appID) override {
        auto it = apps_.find(appID);
        return it == apps_.end() ? QIcon() : it->second;
    }

    int lookups = 0;

private:
    std::map<std::string, QIcon> apps_;
};

} // namespace pelmix::test
