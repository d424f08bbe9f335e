// The shapes of every animation: springs given by response and damping fraction, and cubic Bézier eases.
#pragma once

#include <variant>

namespace pelmix {

// A spring pulling a value from 0 to 1, with unit mass: `response` is the undamped period in seconds and
// `dampingFraction` the damping ratio (1 is critical: no overshoot; below 1 it overshoots and settles).
struct Spring {
    double response = 0.5;
    double dampingFraction = 1.0;

    bool operator==(const Spring&) const = default;
};

// A cubic Bézier timing curve from (0, 0) to (1, 1) through the control points (x1, y1) and (x2, y2).
struct Ease {
    double duration = 0.25;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static constexpr Ease linear(double seconds) { return {seconds, 0, 0, 1, 1}; }
    static constexpr Ease in(double seconds) { return {seconds, 0.42, 0, 1, 1}; }
    static constexpr Ease out(double seconds) { return {seconds, 0, 0, 0.58, 1}; }
    static constexpr Ease inOut(double seconds) { return {seconds, 0.42, 0, 0.58, 1}; }

    bool operator==(const Ease&) const = default;
};

using Curve = std::variant<Spring, Ease>;

// How far the curve has come `elapsed` seconds after its start: 0 at the start, 1 at rest; an under-damped spring
// passes beyond 1 on its way. Before the start 0; after the end exactly 1; a curve without a positive length is 1.
double curveProgress(const Curve& curve, double elapsed);

// Seconds until the curve is at rest: an ease's duration; a spring's time after which it stays within 0.1 % of 1.
double curveDuration(const Curve& curve);

} // namespace pelmix
