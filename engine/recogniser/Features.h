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

// The largest size of a window value a sensor can produce: reports carry ±32768 in their fixed-point form, and the
// detector's high-pass filter at most doubles a swing across that range.
inline constexpr double maxWindowValue = 65536;

// Whether a stored sample counts for training and evaluation: every value of both windows finite and within
// ±maxWindowValue, and `features` (its feature vector) finite. A sample that fails stays stored but is left out, so
// one impossible value cannot change how the other samples are recognised.
bool isTrainable(const TapSample& sample, const FeatureVector& features);
bool isFinite(const FeatureVector& features);

// The onset row of a list of gyroscope magnitudes: the first of the first 120 rows reaching a quarter of their
// maximum, or `trig` when that maximum is not above 0.
std::size_t onset(const std::vector<double>& magnitudes);

} // namespace Features
} // namespace pelmix
