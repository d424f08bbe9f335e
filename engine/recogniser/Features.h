// The 70-value feature vector of one tap: 22 hand features describing the burst's shape, then a 48-value template
// of the gyroscope trace around the peak.
#pragma once

#include "engine/records/TapSample.h"

#include <array>
#include <cstddef>
#include <vector>

namespace pelmix {

using FeatureVector = std::vector<double>;
using FeatureRows = std::vector<FeatureVector>;

namespace Features {

inline constexpr double fs = 800.0;     // rows per second of both windows
inline constexpr std::size_t n = 160;   // rows of a window
inline constexpr std::size_t trig = 24; // the detector's trigger row, the fallback onset
inline constexpr std::size_t templateLength = 64;
inline constexpr std::size_t templateStep = 4;
inline constexpr std::size_t handCount = 22;
inline constexpr std::size_t templateCount = 48;
inline constexpr std::size_t count = 70;

struct Band {
    double low;  // Hz, inclusive
    double high; // Hz, exclusive
};
inline constexpr std::array<Band, 4> bands{{{0, 40}, {40, 80}, {80, 160}, {160, 400}}};

// 1.0 for the hand features, 0.35 for the template values; applied by the standardiser.
const std::array<double, count>& weights();

// Windows of `n` rows; a window of another length is first brought to that shape by normalizedWindow.
FeatureVector extract(const Window& g, const Window& a);
// Stored windows of any shape, through normalizedWindow.
FeatureVector extract(const StoredRows& g, const StoredRows& a);

// The onset row of a list of gyroscope magnitudes: the first of the first 120 rows reaching a quarter of their
// maximum, or `trig` when that maximum is not above 0.
std::size_t onset(const std::vector<double>& magnitudes);

} // namespace Features
} // namespace pelmix
