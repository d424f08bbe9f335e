// One clock drives every animation. While something animates it ticks through the Scheduler about 60 times a
// second and announces each frame; animated values read the clock's time, so a test steps every animation at
// once by advancing a manual scheduler and clock.
#pragma once

#include "engine/sensor/Clock.h"
#include "platform/scheduler/Scheduler.h"
#include "ui/common/Curves.h"

#include <QObject>

namespace pelmix {

class AnimationClock : public QObject {
    Q_OBJECT
public:
    AnimationClock(Scheduler& scheduler, const Clock& clock, double frameInterval = 1.0 / 60);
    ~AnimationClock() override;

    double now() const { return clock_.now(); }
    // The scheduler the frames come through, for the views' other timers.
    Scheduler& scheduler() const { return scheduler_; }
    // Keeps frames coming until the clock reaches `until`; the last frame is at or after it.
    void runUntil(double until);
    bool isTicking() const { return timer_ != 0; }

Q_SIGNALS:
    void frame();

private:
    void tick();

    Scheduler& scheduler_;
    const Clock& clock_;
    double interval_;
    double until_ = 0;
    Scheduler::TimerID timer_ = 0;
};

// The program's clock: the main scheduler and the monotonic clock, made on first use.
AnimationClock& systemAnimationClock();

// A number that moves along a curve on the clock. Reading it gives its value at the clock's time.
class AnimatedValue {
public:
    AnimatedValue(AnimationClock& clock, double value) : clock_(&clock), from_(value), to_(value) {}

    double value() const;
    double target() const { return to_; }
    // Jumps to `value` without animation.
    void set(double value);
    // Moves from wherever it is now to `target` along `curve`; a target equal to the current one does nothing.
    void animate(double target, const Curve& curve);
    // True while it moves, and for the frame that draws it at rest.
    bool isAnimating() const;

private:
    AnimationClock* clock_;
    double from_, to_;
    Curve curve_ = Ease::linear(0);
    double start_ = 0, end_ = 0;
};

} // namespace pelmix
