// The icon of one zone action: an installed application's own icon for an open-app action, else the kind's
// symbol in its tint, centred in a square 1.35 times the glyph size.
#pragma once

#include "engine/records/ZoneAction.h"
#include "ui/common/AppIcons.h"

#include <QWidget>

namespace pelmix {

// The side of the square a glyph of `size` occupies.
inline double glyphBox(double size) {
    return 1.35 * size;
}

// Paints the glyph centred on `centre`. `dark` picks the tint for a dark or a light surface.
void paintActionGlyph(QPainter& painter, QPointF centre, const ZoneAction& action, double size, bool dark,
                      AppIcons& icons);

class ActionGlyph : public QWidget {
public:
    explicit ActionGlyph(ZoneAction action, double size = 16, QWidget* parent = nullptr,
                         AppIcons& icons = systemAppIcons());

    const ZoneAction& action() const { return action_; }
    void setAction(const ZoneAction& action);
    double glyphSize() const { return size_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZoneAction action_;
    double size_;
    AppIcons& icons_;
};

} // namespace pelmix
