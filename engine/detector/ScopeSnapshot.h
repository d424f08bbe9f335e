// The live motion trace: recent filtered gyroscope samples, oldest first.
#pragma once

#include "engine/records/TapSample.h"

#include <vector>

namespace pelmix {

struct ScopeSnapshot {
    std::vector<double> t;    // sample times; t, gyro and mag have equal lengths
    std::vector<Vec3> gyro;   // °/s
    std::vector<double> mag;  // °/s
    double threshold = 1.0;   // °/s
    std::vector<double> taps; // trigger times of recent taps within the span

    bool operator==(const ScopeSnapshot&) const = default;
};

} // namespace pelmix
