/*
 * Paints a line of text on its way from an old string to a new one, either fading between them or
 * rolling the middle part that differs. TransitioningText keeps both strings and colours beside a
 * single progress value; set moves the current target into the old slot, and paint works out the
 * whole picture from the progress. TransitionLabel wraps this in a widget that repaints on clock
 * frames while a change runs and takes its size from the new text.
 */
#include "ui/common/TextTransition.h"

#include "ui/common/Colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmix {

// Progress starts at 1, so a fresh object is at rest with nothing to fade from.
TransitioningText::TransitioningText(AnimationClock& clock, TextTransition kind) : kind_(kind), progress_(clock, 1) {}

void TransitioningText::set(const QString& text, const QColor& color, bool animate, const Curve& curve) {
    // An unchanged target returns early, so repeating a call does not restart a change that is
    // under way.
    if (text == to_ && color == toColor_)
        return;
    // The previous target becomes the starting text, so this has to come before to_ is
    // overwritten.
    from_ = to_;
    fromColor_ = toColor_;
    to_ = text;
    toColor_ = color;
    // An animated change needs progress back at 0 before animate is called, or it would begin at
    // the end of the last one.
    progress_.set(animate ? 0 : 1);
    changing_ = animate;
    if (animate)
        progress_.animate(1, curve);
}

void TransitioningText::paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QFont& font) const {
    const double p = progress();
    // A spring can carry p past 1, while an opacity has to stay within 0…1.
    const double in = std::clamp(p, 0.0, 1.0);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    // Rolling parts move by up to a line height; whatever leaves the box is cut off.
    painter.setClipRect(box);
    // Centres the span from ascent to descent: with 12 and 4 the baseline lies 4 below the middle,
    // and the text reaches 8 to either side.
    const double baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;

    // From progress 1 on, the rolling kinds draw here as well: the old text is skipped and the new
    // one is opaque.
    if (kind_ == TextTransition::crossFade || in >= 1) {
        const double width = metrics.horizontalAdvance(to_);
        const double x = alignment & Qt::AlignHCenter ? box.center().x() - width / 2
                         : alignment & Qt::AlignRight ? box.right() - width
                                                      : box.left();
        if (in < 1) {
            // The old text is aligned by its own width, so two centred texts of different lengths
            // share a centre.
            const double fromWidth = metrics.horizontalAdvance(from_);
            const double fromX = alignment & Qt::AlignHCenter ? box.center().x() - fromWidth / 2
                                 : alignment & Qt::AlignRight ? box.right() - fromWidth
                                                              : box.left();
            painter.setPen(withOpacity(fromColor_, 1 - in));
            painter.drawText(QPointF(fromX, baseline), from_);
        }
        painter.setPen(withOpacity(toColor_, in));
        painter.drawText(QPointF(x, baseline), to_);
        painter.restore();
        return;
    }

    // Only what differs rolls: the common beginning and end stay where the line's layout puts them.
    qsizetype head = 0;
    // From "12:34" to "12:44" the head is 3 and the tail 1, so only the "3" and the "4" roll.
    while (head < from_.size() && head < to_.size() && from_[head] == to_[head])
        ++head;
    qsizetype tail = 0;
    // Characters already counted in the head are left out, so prefix and suffix cannot overlap:
    // from "1" to "11" the head is 1, the tail 0 and the new part a single "1".
    while (tail < from_.size() - head && tail < to_.size() - head &&
           from_[from_.size() - 1 - tail] == to_[to_.size() - 1 - tail])
        ++tail;
    const QString prefix = to_.left(head), suffix = to_.right(tail);
    const QString oldPart = from_.mid(head, from_.size() - head - tail);
    const QString newPart = to_.mid(head, to_.size() - head - tail);
    // The room for the middle goes from the old part's width to the new one's, so the suffix
    // slides instead of jumping: from 10 to 20 wide, it is 12.5 at p = 0.25.
    const double middle = metrics.horizontalAdvance(oldPart) +
                          (metrics.horizontalAdvance(newPart) - metrics.horizontalAdvance(oldPart)) * p;
    const double width = metrics.horizontalAdvance(prefix) + middle + metrics.horizontalAdvance(suffix);
    double x = alignment & Qt::AlignHCenter ? box.center().x() - width / 2
               : alignment & Qt::AlignRight ? box.right() - width
                                            : box.left();
    // The unchanged ends take the new colour at once; only the middle mixes the two.
    painter.setPen(toColor_);
    painter.drawText(QPointF(x, baseline), prefix);
    x += metrics.horizontalAdvance(prefix);
    // Counting up, the new digits come in from below and the old leave upwards; counting down the other way.
    const double travel = metrics.height() * (kind_ == TextTransition::countUp ? 1 : -1);
    painter.setPen(withOpacity(fromColor_, 1 - in));
    // Both parts stay one line height apart: counting up with a height of 16 at p = 0.25, the old
    // part is 4 above the baseline and the new one 12 below it.
    painter.drawText(QPointF(x, baseline - travel * p), oldPart);
    painter.setPen(withOpacity(toColor_, in));
    painter.drawText(QPointF(x, baseline + travel * (1 - p)), newPart);
    x += middle;
    painter.setPen(toColor_);
    painter.drawText(QPointF(x, baseline), suffix);
    painter.restore();
}

TransitionLabel::TransitionLabel(AnimationClock& clock, TextTransition kind, QWidget* parent)
    : QWidget(parent), text_(clock, kind) {
    connect(&clock, &AnimationClock::frame, this, [this] {
        if (text_.isAnimating())
            update();
    });
}

void TransitionLabel::setText(const QString& text, const QColor& color, bool animate, const Curve& curve) {
    // Has to be worked out before set replaces the text it compares with.
    const bool resized = text.size() != text_.text().size();
    text_.set(text, color, animate, curve);
    if (resized)
        updateGeometry();
    // A change without animation is not repainted by the frame handler, so it is requested here.
    update();
}

QSize TransitionLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up with a pixel to spare, since paint clips to the box: an advance of 40.2 asks for
    // 42.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text_.text()))) + 1, int(std::ceil(metrics.height())));
}

void TransitionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    text_.paint(painter, QRectF(rect()), alignment_, font());
}

} // namespace pelmix
