// GIO first: Qt's `signals` keyword macro breaks GLib's headers.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/apps/AppIconLookup.h"
#include "platform/apps/DesktopEntryFiles.h"

namespace pelmix {

AppIconSource lookUpAppIcon(const std::string& appID) {
    AppIconSource source;
    // An id is a desktop-file name without ".desktop"; one holding a path separator is no such name.
    if (appID.empty() || appID.find('/') != std::string::npos || appID.find('\0') != std::string::npos)
        return source;
    // GIO opens whatever has the entry's name, and a FIFO there would block drawing for good: only a regular file
    // is left to it.
    if (!findDesktopFile(applicationFolders(), appID))
        return source;
    GDesktopAppInfo* info = g_desktop_app_info_new((appID + ".desktop").c_str());
    if (!info)
        return source;
    source.installed = true;
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
        if (G_IS_THEMED_ICON(icon)) {
            for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name)
                source.themedNames.emplace_back(*name);
        } else if (G_IS_FILE_ICON(icon)) {
            if (gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
                source.file = path;
                g_free(path);
            }
        }
    }
    g_object_unref(info);
    return source;
}

void watchInstalledApplications(std::function<void()> changed) {
    // Kept until exit, like the monitor it listens to.
    auto* kept = new std::function<void()>(std::move(changed));
    g_signal_connect(g_app_info_monitor_get(), "changed",
                     G_CALLBACK(+[](GAppInfoMonitor*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
                     kept);
}

} // namespace pelmix
