// What the Wayland whole-program cases read from the compositor's desktop: its screenshots (grim), the brightness
// of a part of one, and the tray item swaybar's watcher lists.
#pragma once

#include "e2e/Desktop.h"

#include <QImage>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace pelmix::e2e {

// Where the screenshots are saved for looking at, beside the build: a folder for each desktop (named after its
// session and its display), as desktops run side by side and take pictures of the same names.
inline std::filesystem::path waylandPictures() {
    const char* session = std::getenv("PELMIX_SESSION");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::size_t which = std::hash<std::string>{}(display ? display : "");
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08zx", session && *session ? session : "desktop", which & 0xffffffffu);
    std::filesystem::path dir = std::filesystem::current_path() / "wayland-pictures" / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// The compositor's picture of the layout (or only `area` of it, in layout coordinates; or only output `output`,
// such as "HEADLESS-2") saved as `name`.png; null when grim cannot take one.
inline QImage grimShot(const std::string& name, QRect area = {}, const std::string& output = {}) {
    const std::filesystem::path file = waylandPictures() / (name + ".png");
    std::string where;
    if (!output.empty())
        where = "-o '" + output + "' ";
    else if (!area.isNull())
        where = "-g '" + std::to_string(area.x()) + "," + std::to_string(area.y()) + " " + std::to_string(area.width()) +
                "x" + std::to_string(area.height()) + "' ";
    std::filesystem::remove(file);
    run("grim " + where + "'" + file.string() + "' 2>/dev/null");
    return QImage(QString::fromStdString(file.string()));
}

// The mean brightness (0–255) of `area` of `image`; -1 when it lies outside.
inline double meanBrightnessOf(const QImage& image, QRect area) {
    const QRect box = area & image.rect();
    if (box.isEmpty())
        return -1;
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (box.width() * box.height());
}

// How much `area` differs between two pictures: the mean absolute difference of brightness (0–255) per pixel.
inline double meanDifferenceOf(const QImage& a, const QImage& b, QRect area) {
    const QRect box = area & a.rect() & b.rect();
    if (box.isEmpty())
        return -1;
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (box.width() * box.height());
}

// The first item the desktop's watcher lists, as service and object path; empty while none is registered. An item
// registered by its object path is listed as "service/path", or by GNOME Shell's watcher as "service@path".
inline std::pair<std::string, std::string> firstTrayItem() {
    const std::string reply =
        run("dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher "
            "org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "
            "string:RegisteredStatusNotifierItems");
    const auto open = reply.find("string \"");
    if (open == std::string::npos)
        return {};
    const auto start = open + 8;
    const std::string item = reply.substr(start, reply.find('"', start) - start);
    const auto slash = item.find('/');
    if (slash == std::string::npos)
        return {item, "/StatusNotifierItem"};
    return {item.substr(0, slash > 0 && item[slash - 1] == '@' ? slash - 1 : slash), item.substr(slash)};
}

} // namespace pelmix::e2e
