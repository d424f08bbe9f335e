#include "ui/common/Curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmix {
namespace {

constexpr double kSettled = 0.001;

bool usable(const Spring& s) {
    return std::isfinite(s.response) && s.response > 0 && std::isfinite(s.dampingFraction) && s.dampingFraction > 0;
}

// Displacement from rest (1 − position) of a spring released at 0 with no velocity.
double springOffset(const Spring& s, double t) {
    const double w0 = 2 * std::numbers::pi / s.response;
    const double z = s.dampingFraction;
    if (z < 1) {
        const double wd = w0 * std::sqrt(1 - z * z);
        return std::exp(-z * w0 * t) * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
    }
    if (z == 1)
        return std::exp(-w0 * t) * (1 + w0 * t);
    const double root = std::sqrt(z * z - 1);
    const double r1 = -w0 * (z - root), r2 = -w0 * (z + root);
    return (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double springDuration(const Spring& s) {
    const double w0 = 2 * std::numbers::pi / s.response;
    const double z = s.dampingFraction;
    if (z < 1) {
        // The offset never leaves the envelope A·e^(−ζω₀t), so the envelope's crossing is where it settles.
        const double wd = w0 * std::sqrt(1 - z * z);
        const double amplitude = std::sqrt(1 + (z * w0 / wd) * (z * w0 / wd));
        return std::log(amplitude / kSettled) / (z * w0);
    }
    // Critically and over-damped springs approach rest monotonically: bisect for the crossing.
    double lo = 0, hi = s.response;
    while (springOffset(s, hi) > kSettled)
        hi *= 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (springOffset(s, mid) > kSettled ? lo : hi) = mid;
    }
    return hi;
}

double bezier(double a, double b, double s) {
    // One coordinate of a cubic Bézier from 0 to 1 with control values a and b.
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

double easeValue(const Ease& e, double x) {
    if (e.x1 == e.y1 && e.x2 == e.y2)
        return x; // a straight line
    // Find the curve parameter whose x is `x` (x is monotone in s for control x values in 0…1), then give its y.
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 60; ++i) {
        const double bx = bezier(e.x1, e.x2, s);
        if (std::abs(bx - x) < 1e-9)
            break;
        (bx < x ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(e.y1, e.y2, s);
}

} // namespace

double curveProgress(const Curve& curve, double elapsed) {
    if (!(elapsed > 0))
        return std::isnan(elapsed) ? 1.0 : 0.0;
    if (const auto* s = std::get_if<Spring>(&curve)) {
        if (!usable(*s) || elapsed >= springDuration(*s))
            return 1.0;
        return 1 - springOffset(*s, elapsed);
    }
    const auto& e = std::get<Ease>(curve);
    if (!(e.duration > 0) || elapsed >= e.duration)
        return 1.0;
    return easeValue(e, elapsed / e.duration);
}

double curveDuration(const Curve& curve) {
    if (const auto* s = std::get_if<Spring>(&curve))
        return usable(*s) ? springDuration(*s) : 0.0;
    const auto& e = std::get<Ease>(curve);
    return std::isfinite(e.duration) ? std::max(0.0, e.duration) : 0.0;
}

} // namespace pelmix
