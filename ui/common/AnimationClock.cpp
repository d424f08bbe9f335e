/*
 * Turns a repeating scheduler timer into frames that come only while a deadline lies ahead.
 * AnimatedValue::animate() hands its end time to runUntil(), and value() is worked out from the
 * clock at each reading, so a late or dropped frame does not shift the motion.
 */
#include "ui/common/AnimationClock.h"

#include <algorithm>
#include <memory>

namespace pelmix {

AnimationClock::AnimationClock(Scheduler& scheduler, const Clock& clock, double frameInterval)
    : scheduler_(scheduler), clock_(clock), interval_(frameInterval) {}

AnimationClock::~AnimationClock() {
    if (timer_)
        scheduler_.cancel(timer_);
}

void AnimationClock::runUntil(double until) {
    // The deadline only moves later, so a short animation cannot cut off a longer one.
    until_ = std::max(until_, until);
    if (!timer_)
        timer_ = scheduler_.every(interval_, [this] { tick(); });
}

void AnimationClock::tick() {
    if (now() >= until_) {
        // The timer is cleared before the signal, so a slot that calls runUntil() during this last
        // frame starts a new one.
        scheduler_.cancel(timer_);
        timer_ = 0;
    }
    Q_EMIT frame();
}

AnimationClock& systemAnimationClock() {
    // Kept until exit and never destroyed: views may still hold it while the application object goes away.
    static Scheduler* scheduler = makeMainScheduler().release();
    static MonotonicClock* clock = new MonotonicClock;
    static AnimationClock* animationClock = new AnimationClock(*scheduler, *clock);
    return *animationClock;
}

double AnimatedValue::value() const {
    const double now = clock_->now();
    if (now >= end_)
        return to_;
    return from_ + (to_ - from_) * curveProgress(curve_, now - start_);
}

void AnimatedValue::set(double value) {
    from_ = to_ = value;
    start_ = end_ = clock_->now();
}

void AnimatedValue::animate(double target, const Curve& curve) {
    if (target == to_)
        return;
    // Must come first, as value() still reads the old curve and target: halfway along a linear
    // move from 0 to 1, the new move starts at 0.5.
    from_ = value();
    to_ = target;
    curve_ = curve;
    start_ = clock_->now();
    end_ = start_ + curveDuration(curve);
    clock_->runUntil(end_);
}

bool AnimatedValue::isAnimating() const {
    return clock_->now() <= end_ + 0.1;
}

} // namespace pelmix
