/*
 * Finds the laptop's own panel by matching output names and turns a frame into a width-to-height
 * ratio. The choice and the ratio are worked out from plain names, indexes and sizes;
 * builtInScreen and builtInAspect feed them the live screen list.
 */
#include "ui/common/Screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSizeF>

#include <algorithm>

namespace pelmix {

bool isBuiltInOutput(const QString& outputName) {
    for (const char* prefix : {"eDP", "LVDS", "DSI"})
        if (outputName.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

std::optional<std::size_t> builtInIndex(const std::vector<QString>& outputNames, std::optional<std::size_t> primary) {
    for (std::size_t i = 0; i < outputNames.size(); ++i)
        if (isBuiltInOutput(outputNames[i]))
            return i;
    // A primary index past the end of the names counts as no primary.
    if (primary && *primary < outputNames.size())
        return primary;
    return std::nullopt;
}

double aspectOf(const std::optional<QSizeF>& frame) {
    if (!frame)
        return kFallbackAspect;
    // Keeps the division finite: a frame 1920 wide and 0 high gives 1920.
    const double height = frame->height() <= 1 ? 1.0 : frame->height();
    return frame->width() / height;
}

QScreen* builtInScreen() {
    // Without an application object there is no screen list to ask, and builtInAspect then gives
    // the fallback ratio.
    if (!qGuiApp)
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QString> names;
    std::optional<std::size_t> primary;
    for (QScreen* screen : screens) {
        // names grows in step with screens, so its size before the push is this screen's index,
        // valid in both lists.
        if (screen == QGuiApplication::primaryScreen())
            primary = names.size();
        names.push_back(screen->name());
    }
    const auto index = builtInIndex(names, primary);
    return index ? screens[static_cast<qsizetype>(*index)] : nullptr;
}

double builtInAspect() {
    const QScreen* screen = builtInScreen();
    return aspectOf(screen ? std::optional<QSizeF>(screen->geometry().size()) : std::nullopt);
}

} // namespace pelmix
