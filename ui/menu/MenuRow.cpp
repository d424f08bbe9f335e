/*
 * Draws two buttons of the panel by hand, a command row and an on/off switch, and leaves clicks
 * and the checked state to QAbstractButton. A row measures itself in sizeHint() and lays itself
 * out in paintEvent() from the same constants, so a change to one usually needs the same change in
 * the other.
 */
#include "ui/menu/MenuRow.h"

#include "ui/common/Glass.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/menu/MenuRules.h"

#include <QPainter>

#include <cmath>

namespace pelmix {

namespace {

constexpr double kPadX = 8, kPadY = 5, kSymbolBox = 18, kSpacing = 8, kRadius = 6;

} // namespace

MenuRow::MenuRow(QString title, std::string symbol, std::optional<QString> shortcut, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), shortcut_(std::move(shortcut)) {
    // The title is kept as the button's text, which sizeHint() and paintEvent() read back.
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setFont(styledFont(TextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize MenuRow::sizeHint() const {
    const QFontMetricsF metrics(font());
    // A title 100 wide gives 8 + 18 + 8 + 100 + 8 = 142, and a shortcut 40 wide adds 48, for 190.
    // A font 14 high counts as 16, so the height is 26.
    double width = kPadX + kSymbolBox + kSpacing + metrics.horizontalAdvance(text()) + kPadX;
    if (shortcut_)
        width += kSpacing + metrics.horizontalAdvance(*shortcut_);
    const double height = kPadY + std::max(metrics.height(), 16.0) + kPadY;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void MenuRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The flag picks the row's colours in paintEvent(), so each change of it asks for a repaint.
    hover_ = true;
    update();
}

void MenuRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hover_ = false;
    update();
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const RowColors colors = rowColors(hover_, palette());
    painter.fillPath(continuousRoundedRect(rect(), kRadius), colors.background);
    const QRectF inner = QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // The symbol is smaller than its column of 18, which leaves 1.5 on both sides.
    const double symbolSide = 15;
    paintSymbol(painter,
                QRectF(inner.left() + (kSymbolBox - symbolSide) / 2, inner.center().y() - symbolSide / 2, symbolSide,
                       symbolSide),
                symbol_, colors.symbol);
    const QFontMetricsF metrics(font());
    // The shortcut is placed first and the title gets what is left. In a row 288 wide the content
    // ends at 280; a shortcut 40 wide moves that to 232, and the title, starting at 34, has 198
    // before it is elided.
    double right = inner.right();
    if (shortcut_) {
        const double w = metrics.horizontalAdvance(*shortcut_);
        painter.setPen(colors.shortcut);
        painter.drawText(QRectF(right - w, inner.top(), w + 1, inner.height()), Qt::AlignRight | Qt::AlignVCenter,
                         *shortcut_);
        right -= w + kSpacing;
    }
    // In a very narrow row the rest can be negative, so the width below is held at zero.
    const double left = inner.left() + kSymbolBox + kSpacing;
    painter.setPen(colors.title);
    painter.drawText(QRectF(left, inner.top(), std::max(0.0, right - left), inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, right - left)));
}

PanelSwitch::PanelSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPalette& pal = palette();
    const QColor off = pal.color(QPalette::Mid);
    painter.fillPath(capsule(track), isChecked() ? pal.color(QPalette::Highlight) : off);
    // The knob keeps a gap of 2 inside the track. A widget 40 by 22 has a track 20 high and a knob
    // of 16, whose left edge is at 3 when off and at 21 when on.
    const double d = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace pelmix
