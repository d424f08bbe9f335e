/*
 * Draws a ring of spokes whose bright end follows the animation clock. The widget stores no phase:
 * showing it asks the clock to run one turn ahead, each frame seen while visible repaints it and
 * extends that request, and painting derives the leading spoke from the clock's time. Once hidden,
 * it stops extending the run.
 */
#include "ui/common/Spinner.h"

#include "ui/common/Colors.h"

#include <QPainter>

#include <cmath>

namespace pelmix {
namespace {

constexpr int kSpokes = 12;
constexpr double kTurn = 1.0; // seconds per turn

} // namespace

Spinner::Spinner(AnimationClock& clock, int side, QWidget* parent) : QWidget(parent), clock_(clock) {
    setFixedSize(side, side);
    setAccessibleName("In progress");
    connect(&clock_, &AnimationClock::frame, this, [this] {
        if (isVisible()) {
            update();
            clock_.runUntil(clock_.now() + kTurn);
        }
    });
}

// Scales the fraction of the current turn: at 2.5 s the fraction is 0.5, which gives spoke 6.
int Spinner::leadingSpoke() const {
    const double turns = clock_.now() / kTurn;
    return int(std::floor((turns - std::floor(turns)) * kSpokes)) % kSpokes;
}

void Spinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame handler extends the run only when a frame arrives, so the first ones have to be
    // requested here.
    clock_.runUntil(clock_.now() + kTurn);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double outer = side / 2, inner = outer * 0.45, thickness = std::max(1.5, side / 12);
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    const int lead = leadingSpoke();
    for (int i = 0; i < kSpokes; ++i) {
        // Spokes trail the leading one, fading over the turn.
        const int behind = (lead - i + kSpokes) % kSpokes;
        // The leading spoke gets the factor 1 and the one 11 behind gets 0.25.
        painter.setPen(
            QPen(withOpacity(color_, 1.0 - 0.75 * behind / (kSpokes - 1)), thickness, Qt::SolidLine, Qt::RoundCap));
        // Spoke 0 points straight up; as y grows downwards, higher numbers go clockwise.
        const double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        // The round cap reaches half a thickness past the line's end, so the line stops that much
        // earlier to stay within the radius.
        painter.drawLine(QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         QPointF(std::cos(angle) * (outer - thickness / 2), std::sin(angle) * (outer - thickness / 2)));
    }
}

} // namespace pelmix
