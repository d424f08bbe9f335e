// The automatic minimum tap strength, learned from the peaks of the calibration taps (°/s).
#pragma once

#include <vector>

namespace pelmix::TapStrength {

inline constexpr double ceiling = 3.5;
inline constexpr double floor = 1.0;
inline constexpr double fraction = 2.0 / 3.0;

// Two thirds of the median peak, clamped to floor…ceiling; `floor` for no peaks. Not-a-number peaks are left out.
double learned(std::vector<double> peaks);

} // namespace pelmix::TapStrength
