// Two rings that expand from the centre of a space and fade, marking where a tap acted. A ripple rests
// (invisible) until its trigger changes; each change plays it once from the start with an ease-out.
#pragma once

#include "ui/common/AnimationClock.h"
#include "ui/common/ReduceMotion.h"

#include <QColor>
#include <QWidget>

#include <cstdint>

namespace pelmix {

struct RippleRings {
    double scaleA = 1, opacityA = 0; // the outer ring, 2 px
    double scaleB = 1, opacityB = 0; // the inner ring, 1 px, at 60 % of the colour's opacity
};

// The rings at progress `p` (0 when the tap lands, 1 at rest). With reduced motion they keep their size and only
// the outer ring fades.
RippleRings rippleRings(double p, bool reduceMotion);

// Paints the rings in a circle as wide as the larger side of `space`, centred on it.
void paintRipple(QPainter& painter, const QRectF& space, const QColor& color, double p, bool reduceMotion);

// The playing state of one ripple: progress from 0 to 1 on the clock.
class RipplePlayer {
public:
    explicit RipplePlayer(AnimationClock& clock) : progress_(clock, 1.0) {}

    // Restarts from 0, also while a run is under way.
    void play();
    // Back to rest at once.
    void rest() { progress_.set(1.0); }
    double progress() const { return progress_.value(); }
    bool isAnimating() const { return progress_.isAnimating(); }

private:
    AnimatedValue progress_;
};

class Ripple : public QWidget {
public:
    Ripple(AnimationClock& clock, QColor color, std::int64_t trigger, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    std::int64_t trigger() const { return trigger_; }
    // A different value plays the ripple while it is on screen.
    void setTrigger(std::int64_t trigger);
    void setReduceMotion(ReduceMotion reduceMotion) { reduceMotion_ = std::move(reduceMotion); }
    double progress() const { return player_.progress(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    RipplePlayer player_;
    QColor color_;
    std::int64_t trigger_;
    ReduceMotion reduceMotion_ = systemReduceMotion();
};

} // namespace pelmix
