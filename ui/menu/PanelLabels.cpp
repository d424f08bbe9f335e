/*
 * Draws the panel's two kinds of text label by hand. The wrapping one measures and paints through
 * the same layout routine, so the height it reports to its parent layout matches the lines it
 * draws. The fading one keeps the old and new text and one progress value, which the shared
 * clock's frames repaint while it is animating.
 */
#include "ui/menu/PanelLabels.h"

#include "ui/common/Colors.h"
#include "ui/common/Design.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace pelmix {

namespace {

// Lays `text` out in lines of `width`; gives the height it takes.
double layOut(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Keeps the line width positive when the widget has no width yet.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

WrapLabel::WrapLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    color_ = primaryColor(palette());
}

void WrapLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    // The new text may need another height, so the parent layout has to ask again; update() alone
    // would only repaint.
    updateGeometry();
    update();
}

void WrapLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

int WrapLabel::heightForWidth(int width) const {
    QTextLayout layout(text_, font());
    // Rounded up so that the last line is not cut: 30.2 becomes 31.
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

QSize WrapLabel::sizeHint() const {
    // One spare pixel keeps rounding from wrapping a text that just fits. A text 100 wide asks for
    // 101, one 500 wide asks for 240 and the height of its wrapped lines.
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(text_) + 1, 240);
    return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const {
    return {QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).height()};
}

void WrapLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    QTextLayout layout(text_, font());
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

FadingLabel::FadingLabel(AnimationClock& clock, QWidget* parent) : QWidget(parent), clock_(clock), progress_(clock, 1) {
    color_ = primaryColor(palette());
    // The width hint is ignored, so a long text does not widen the panel; it is elided when
    // painted.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(&clock_, &AnimationClock::frame, this, [this] {
        if (progress_.isAnimating())
            update();
    });
}

void FadingLabel::setText(const QString& text) {
    if (text == text_)
        return;
    // A change in the middle of a fade starts from the latest text at full strength; the one
    // before it is dropped at once.
    old_ = text_;
    text_ = text;
    setAccessibleName(text);
    // A hidden label, or one with no earlier text, has nothing to fade from and goes straight to
    // the end state.
    if (isVisible() && !old_.isEmpty()) {
        progress_.set(0);
        progress_.animate(1, design::Motion::state);
    } else {
        progress_.set(1);
    }
    updateGeometry();
    update();
}

void FadingLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize FadingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize FadingLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void FadingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double p = std::clamp(progress_.value(), 0.0, 1.0);
    const QFontMetrics metrics(font());
    auto draw = [&](const QString& text, double opacity) {
        if (opacity <= 0 || text.isEmpty())
            return;
        painter.setPen(withOpacity(color_, opacity));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, width()));
    };
    // The two opacities add up to 1: at progress 0.25 the old text is drawn at 0.75 and the new
    // one at 0.25. At 1 the old text is skipped.
    draw(old_, 1 - p);
    draw(text_, p);
}

} // namespace pelmix
