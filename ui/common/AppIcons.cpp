/*
 * Answers whether an application is installed and which icon it has, from a cache in front of the
 * desktop lookup. The first question about an id stores both answers, and a change in the
 * installed applications empties the cache.
 */
#include "ui/common/AppIcons.h"

#include "platform/apps/AppIconLookup.h"

namespace pelmix {

const CachedAppIcons::Entry& CachedAppIcons::entry(const std::string& appID) {
    const QString key = QString::fromStdString(appID);
    auto it = cache_.find(key);
    // An id that is not installed gets an entry too, so asking again costs no second lookup.
    if (it == cache_.end())
        it = cache_.insert(key, lookUp_ ? lookUp_(appID) : Entry{});
    return *it;
}

CachedAppIcons::Entry lookUpDesktopApp(const std::string& appID) {
    const AppIconSource source = lookUpAppIcon(appID);
    CachedAppIcons::Entry entry;
    entry.installed = source.installed;
    // The first of the theme's names that the icon theme can draw.
    for (const std::string& name : source.themedNames) {
        const QIcon themed = QIcon::fromTheme(QString::fromStdString(name));
        if (!themed.isNull()) {
            entry.icon = themed;
            break;
        }
    }
    // The file counts only when no theme names were given; names the theme cannot draw leave the
    // icon null.
    if (source.themedNames.empty() && !source.file.empty())
        entry.icon = QIcon(QString::fromStdString(source.file));
    return entry;
}

AppIcons& systemAppIcons() {
    // Kept until exit, like the monitor it listens to.
    static CachedAppIcons* icons = [] {
        auto* cached = new CachedAppIcons(lookUpDesktopApp);
        watchInstalledApplications([cached] { cached->forget(); });
        return cached;
    }();
    return *icons;
}

} // namespace pelmix
