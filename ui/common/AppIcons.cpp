// GIO first: Qt's `signals` keyword macro breaks GLib's headers.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "ui/common/AppIcons.h"

#include <QHash>
#include <QString>

#include <optional>

namespace pelmix {
namespace {

class DesktopAppIcons final : public AppIcons {
public:
    DesktopAppIcons() {
        monitor_ = g_app_info_monitor_get();
        g_signal_connect(monitor_, "changed", G_CALLBACK(+[](GAppInfoMonitor*, gpointer self) {
                             static_cast<DesktopAppIcons*>(self)->cache_.clear();
                         }),
                         this);
    }

    bool installed(const std::string& appID) override { return entry(appID).installed; }
    QIcon icon(const std::string& appID) override { return entry(appID).icon; }

private:
    struct Entry {
        bool installed = false;
        QIcon icon;
    };

    const Entry& entry(const std::string& appID) {
        const QString key = QString::fromStdString(appID);
        auto it = cache_.find(key);
        if (it == cache_.end())
            it = cache_.insert(key, lookUp(appID));
        return *it;
    }

    static Entry lookUp(const std::string& appID) {
        Entry entry;
        // An id is a desktop-file name without ".desktop"; one holding a path separator is no such name.
        if (appID.empty() || appID.find('/') != std::string::npos)
            return entry;
        GDesktopAppInfo* info = g_desktop_app_info_new((appID + ".desktop").c_str());
        if (!info)
            return entry;
        entry.installed = true;
        if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
            if (G_IS_THEMED_ICON(icon)) {
                for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name) {
                    const QIcon themed = QIcon::fromTheme(QString::fromUtf8(*name));
                    if (!themed.isNull()) {
                        entry.icon = themed;
                        break;
                    }
                }
            } else if (G_IS_FILE_ICON(icon)) {
                if (gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
                    entry.icon = QIcon(QString::fromUtf8(path));
                    g_free(path);
                }
            }
        }
        g_object_unref(info);
        return entry;
    }

    GAppInfoMonitor* monitor_ = nullptr;
    QHash<QString, Entry> cache_;
};

} // namespace

AppIcons& systemAppIcons() {
    // Kept until exit, like the monitor it listens to.
    static DesktopAppIcons* icons = new DesktopAppIcons;
    return *icons;
}

} // namespace pelmix
