// The detection pane's decisions as plain functions: the figures under the trace, the slider rows and the texts
// of a recent tap's row.
#pragma once

#include "app/SensorStatus.h"
#include "app/TapRecord.h"
#include "engine/records/AppConfig.h"

#include <QString>

#include <functional>
#include <vector>

namespace pelmix {

// The figures under the live trace, in order: rate, noise, trigger and, when the lid angle is known, the lid.
std::vector<QString> sensorFigures(const SensorStatus& status);
inline const QString kTraceHint = QStringLiteral("A tap fires when the line crosses the dashed trigger.");

// "Softer taps than 3.5 °/s are not recorded or acted on. …"
QString tapStrengthDescription(double minTapStrength);

// One slider row: its texts, range, step, the configuration field it edits and its value text.
struct SliderSpec {
    const char* name; // object name of the row's slider
    QString title;
    QString help;
    double lo, hi, step;
    std::function<double(const AppConfig&)> read;
    std::function<void(AppConfig&, double)> write;
    std::function<QString(double)> text;
};
const SliderSpec& minTapStrengthSlider();
// Trigger, Minimum, Gap between taps, Pause after typing.
const std::vector<SliderSpec>& detectorSliders();

// The label side of a recent tap's row: "Zone 2 · Play / Pause" for a zone label, else the detail alone.
QString recordTitle(const TapRecord& record);
// The confidence as "87%"; none without one.
std::optional<QString> recordConfidence(const TapRecord& record);
// The record's time of day in the user's locale, hours, minutes and seconds.
QString recordTime(const TapRecord& record);

inline constexpr int kRecentRows = 8;

} // namespace pelmix
