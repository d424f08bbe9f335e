// The training pane's decisions as plain functions: what each row reads, and the snapping through which every
// slider of the settings panes stores its value.
#pragma once

#include "engine/records/Grid.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

// A read-write link to one stored number.
struct NumberBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

// `step` × round(value / step), halves away from zero, in double precision; a value that is not finite, or a
// step that is not a positive finite number, is given back unchanged.
double snappedValue(double value, double step);
// A binding that reads `binding` unchanged and writes the snapped value into it.
NumberBinding snapped(NumberBinding binding, double step);

// "88% of taps land in the right zone", or "Not trained yet" without an accuracy.
QString accuracyText(std::optional<double> accuracy);
// "42 taps, 12 bumps".
QString recordedText(std::int64_t taps, std::int64_t bumps);
// "3 softer than 3.5 °/s, not used"; none when no tap is too soft.
std::optional<QString> softTapsText(std::int64_t softTaps, double minTapStrength);
// The two sliders' value texts: "60%" and "2.0×".
QString confidenceText(double minConfidence);
QString rejectFactorText(double rejectFactor);
// "Delete all 52 recorded taps?"
QString deleteAllTitle(std::int64_t samples);

// The recorded-taps rows: every zone label of the grid in order, then the not-a-tap label.
std::vector<std::string> recordedTapLabels(const Grid& grid);
// "Zone 3" for a zone label, "Bumps" for the not-a-tap label ("Zone 1" for any other text).
QString recordedTapTitle(const std::string& label);

// The recogniser picker: (title, value) in order; an empty title stands for the divider.
std::vector<std::pair<QString, std::string>> recogniserChoices();

} // namespace pelmix
