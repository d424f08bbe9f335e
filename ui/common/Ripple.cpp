/*
 * Draws two concentric rings that grow and fade as progress runs from 0 to 1. A changed trigger on
 * a visible widget restarts the player, the clock's frames then request repaints while it
 * animates, and each paint turns the current progress into ring scales and opacities. Under
 * reduced motion a single full-size ring fades in place.
 */
#include "ui/common/Ripple.h"

#include "ui/common/Colors.h"
#include "ui/common/Design.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmix {

RippleRings rippleRings(double p, bool reduceMotion) {
    // Progress that is not finite counts as finished: both opacities become 0 and paintRipple
    // draws nothing.
    p = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 1.0;
    if (reduceMotion)
        return {1, (1 - p) * 0.6, 1, 0};
    return {0.15 + 0.95 * p, (1 - p) * 0.9, 0.05 + 0.6 * p, (1 - p) * 0.7};
}

namespace {

void ring(QPainter& painter, QPointF centre, double diameter, double scale, double width, const QColor& color) {
    if (color.alpha() == 0 || !(diameter > 0))
        return;
    // The border lies inside the circle's edge, and scales with it.
    const double d = diameter * scale;
    const double w = width * scale;
    // The pen straddles the ellipse's outline, so the radius gives up half its width: diameter 80,
    // scale 0.625 and width 2 give a 1.25 pen on radius 24.375, reaching exactly 25.
    painter.setPen(QPen(color, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, (d - w) / 2, (d - w) / 2);
}

} // namespace

void paintRipple(QPainter& painter, const QRectF& space, const QColor& color, double p, bool reduceMotion) {
    const RippleRings rings = rippleRings(p, reduceMotion);
    if (rings.opacityA <= 0 && rings.opacityB <= 0)
        return;
    const double diameter = std::max(space.width(), space.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    ring(painter, space.center(), diameter, rings.scaleA, 2, withOpacity(color, rings.opacityA));
    ring(painter, space.center(), diameter, rings.scaleB, 1, withOpacity(color, 0.6 * rings.opacityB));
    painter.restore();
}

void RipplePlayer::play() {
    progress_.set(0.0);
    progress_.animate(1.0, Ease::out(design::Motion::ripple));
}

Ripple::Ripple(AnimationClock& clock, QColor color, std::int64_t trigger, QWidget* parent)
    : QWidget(parent), player_(clock), color_(color), trigger_(trigger) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&clock, &AnimationClock::frame, this, [this] {
        if (player_.isAnimating())
            update();
    });
}

void Ripple::setColor(const QColor& color) {
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void Ripple::setTrigger(std::int64_t trigger) {
    if (trigger_ == trigger)
        return;
    trigger_ = trigger;
    // A trigger that changes while hidden is still stored, so showing the widget later does not
    // replay it.
    if (isVisible()) {
        player_.play();
        update();
    }
}

void Ripple::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRipple(painter, QRectF(rect()), color_, player_.progress(), reduceMotion_ && reduceMotion_());
}

void Ripple::hideEvent(QHideEvent*) {
    player_.rest();
}

} // namespace pelmix
