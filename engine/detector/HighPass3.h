// First-order high-pass filter, per component: y = a × (previous y + x − previous x).
#pragma once

#include "engine/records/TapSample.h"

#include <optional>

namespace pelmix {

struct HighPass3 {
    double a;
    std::optional<Vec3> previousIn;
    Vec3 previousOut{};

    // RC / (RC + dt) for RC = 1 / (2π × 5 Hz) and dt = 1/800 s: a 5 Hz corner at 800 samples per second.
    static constexpr double kDetectorCoefficient = 0.9622139466743286;

    explicit HighPass3(double coefficient) : a(coefficient) {}

    // The first output is zero whatever the input.
    Vec3 operator()(const Vec3& x) {
        const Vec3& p = previousIn ? *previousIn : x;
        Vec3 y;
        for (int i = 0; i < 3; ++i)
            y[i] = a * (previousOut[i] + x[i] - p[i]);
        previousIn = x;
        previousOut = y;
        return y;
    }
};

} // namespace pelmix
