/*
 * Painting reads the stored symbol, side length and active flag afresh, along with the palette, so
 * the setters only have to store a value and ask for a repaint. A setter given the value it
 * already holds does nothing.
 */
#include "ui/profiles/ProfileIcon.h"

#include "ui/common/Colors.h"
#include "ui/common/Glass.h"
#include "ui/common/HiddenAccessibility.h"
#include "ui/common/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace pelmix {

ProfileIcon::ProfileIcon(std::string symbol, double size, bool active, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size), active_(active) {
    // The widget is rounded up to whole pixels while the badge keeps its exact side: a size of
    // 22.5 gives a 23-pixel widget, so the edge is not cut off.
    setFixedSize(sizeHint());
    hideFromAccessibility(*this);
    // Clicks pass through to whatever widget lies beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProfileIcon::setSymbol(std::string symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = std::move(symbol);
    update();
}

void ProfileIcon::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    update();
}

QSize ProfileIcon::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void ProfileIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(0, 0, size_, size_);
    const QColor accent = accentColor(palette());
    const QPainterPath shape = continuousRoundedRect(badge, cornerRadius(size_));
    if (active_) {
        // The accent's own subtle gradient: a touch lighter at the top, a touch deeper at the bottom.
        QLinearGradient gradient(badge.topLeft(), badge.bottomLeft());
        gradient.setColorAt(0, accent.lighter(115));
        gradient.setColorAt(1, accent.darker(108));
        painter.fillPath(shape, gradient);
    } else {
        painter.fillPath(shape, withOpacity(accent, 0.14));
    }
    // For a badge of 28 the glyph is 12.88 wide, and its box starts at 14 - 6.44 = 7.56 on both
    // axes.
    const double glyph = glyphSize(size_);
    const QRectF box(badge.center().x() - glyph / 2, badge.center().y() - glyph / 2, glyph, glyph);
    // Any text can be stored as a symbol; one without an image draws the fallback symbol.
    paintSymbol(painter, box, symbol_, active_ ? QColor(Qt::white) : accent);
}

} // namespace pelmix
