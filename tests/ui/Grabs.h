// Saves pictures of views under the build folder (ui-grabs/) so a person can look at them.
#pragma once

#include "fakes/TestPaths.h"
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pelmix::test {

inline QString grabPath(const QString& name) {
    QDir().mkpath(test::kUiGrabsDir);
    return QString(test::kUiGrabsDir) + "/" + name + ".png";
}

// Lays the widget out at `size`, grabs it and saves it; gives the picture.
inline QImage saveGrab(QWidget& widget, const QString& name, QSize size = {}) {
    if (size.isValid())
        widget.resize(size);
    widget.ensurePolished();
    const QImage image = widget.grab().toImage();
    image.save(grabPath(name));
    return image;
}

inline void saveImage(const QImage& image, const QString& name) {
    image.save(grabPath(name));
}

} // namespace pelmix::test
