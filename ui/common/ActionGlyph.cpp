/*
 * Paints the icon of an action, through a free function for any painter and a fixed-size widget
 * that calls it. An installed application's icon fills the whole enlarged square, while a kind's
 * symbol takes the smaller square of the glyph size. The widget keeps a reference to its icon
 * source, which must outlive it.
 */
#include "ui/common/ActionGlyph.h"

#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"

#include <QPainter>

#include <cmath>

namespace pelmix {

void paintActionGlyph(QPainter& painter, QPointF centre, const ZoneAction& action, double size, bool dark,
                      AppIcons& icons) {
    // Written as a negation so that NaN is turned away too; infinity needs the second test.
    if (!(size > 0) || !std::isfinite(size))
        return;
    const double side = glyphBox(size);
    const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    if (action.kind == ActionKind::openApp && action.appBundleID && icons.installed(*action.appBundleID)) {
        const QIcon icon = icons.icon(*action.appBundleID);
        const QColor tint = tintColor(pelmix::tint(action.kind), dark);
        if (icon.isNull()) {
            // Installed, but without an icon that can be drawn: the generic application symbol.
            paintSymbol(painter, square, "app", tint);
            return;
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Asks for enough pixels for the device's scale, rounded up: size 16 has a side of 21.6,
        // which at a ratio of 1.5 is 32.4, so 33.
        const int pixels = static_cast<int>(std::ceil(side * painter.device()->devicePixelRatioF()));
        // The empty source rectangle means the whole pixmap, so one of another size than asked for
        // is still scaled to the square.
        painter.drawPixmap(square, icon.pixmap(QSize(pixels, pixels)), QRectF());
        painter.restore();
        return;
    }
    // The symbol is drawn at the glyph size inside the square, as a symbol of that font size would be.
    const QRectF symbolBox(centre.x() - size / 2, centre.y() - size / 2, size, size);
    paintSymbol(painter, symbolBox, symbol(action.kind), tintColor(tint(action.kind), dark));
}

ActionGlyph::ActionGlyph(ZoneAction action, double size, QWidget* parent, AppIcons& icons)
    : QWidget(parent), action_(std::move(action)), size_(size), icons_(icons) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void ActionGlyph::setAction(const ZoneAction& action) {
    if (action_ == action)
        return;
    action_ = action;
    update();
}

QSize ActionGlyph::sizeHint() const {
    // Rounds up so the square is not clipped: size 16 gives 22 pixels. Zero, negative and NaN
    // sizes give 0.
    const int side = static_cast<int>(std::ceil(glyphBox(size_ > 0 ? size_ : 0)));
    return {side, side};
}

void ActionGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintActionGlyph(painter, QRectF(rect()).center(), action_, size_, isDark(palette()), icons_);
}

} // namespace pelmix
