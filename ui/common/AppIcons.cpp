// GIO first: Qt's `signals` keyword macro breaks GLib's headers.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/apps/DesktopEntryFiles.h"
#include "ui/common/AppIcons.h"

namespace pelmix {

const CachedAppIcons::Entry& CachedAppIcons::entry(const std::string& appID) {
    const QString key = QString::fromStdString(appID);
    auto it = cache_.find(key);
    if (it == cache_.end())
        it = cache_.insert(key, lookUp_ ? lookUp_(appID) : Entry{});
    return *it;
}

CachedAppIcons::Entry lookUpDesktopApp(const std::string& appID) {
    CachedAppIcons::Entry entry;
    // An id is a desktop-file name without ".desktop"; one holding a path separator is no such name.
    if (appID.empty() || appID.find('/') != std::string::npos || appID.find('\0') != std::string::npos)
        return entry;
    // GIO opens whatever has the entry's name, and a FIFO there would block drawing for good: only a regular file
    // is left to it.
    if (!findDesktopFile(applicationFolders(), appID))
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

AppIcons& systemAppIcons() {
    // Kept until exit, like the monitor it listens to.
    static CachedAppIcons* icons = [] {
        auto* cached = new CachedAppIcons(lookUpDesktopApp);
        g_signal_connect(
            g_app_info_monitor_get(), "changed",
            G_CALLBACK(+[](GAppInfoMonitor*, gpointer self) { static_cast<CachedAppIcons*>(self)->forget(); }), cached);
        return cached;
    }();
    return *icons;
}

} // namespace pelmix
