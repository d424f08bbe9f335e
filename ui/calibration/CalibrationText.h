// The decisions of the calibration wizard, kept apart from drawing: which stage is up, where the dot sits, what
// every text says and what the strength meter shows. Lengths are device-independent pixels.
#pragma once

#include "app/CalibrationState.h"
#include "engine/recogniser/Evaluator.h"
#include "ui/common/Colors.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <map>
#include <optional>

namespace pelmix {

// The stage of the calibration: "none", "noise", "taps", "prompt", "training" or "done". The end time of a
// not-a-tap recording is not part of it, so a new end time does not change the stage.
QString phaseKey(const std::optional<CalibrationState>& calibration);

// The centre of the breathing dot in zone `index`, with cells of `cell`: 20 % in from a left or right screen edge,
// in the middle of inner columns; 20 % plus 30 below the top edge, 20 % above the bottom edge, 36 % down in inner
// rows. None for a zone outside the grid.
std::optional<QPointF> dotCentre(const Grid& grid, std::int64_t index, QSizeF cell);

// Where a zone's text block sits in its cell, so that it never covers the dot.
enum class BlockPlacement { top, middle, bottom };
BlockPlacement blockPlacement(const Grid& grid, std::int64_t index, bool isTarget);

// The zone's shown count: its usable taps, at most `perZone`.
std::int64_t shownCount(std::int64_t perZone, std::int64_t usable);

// "Tap the dot once" below 2, else "Tap the dot 3 times".
QString instructionText(std::int64_t remainingInBlock);
QString zoneAccessibleText(std::int64_t index, bool isTarget, std::int64_t shown, std::int64_t perZone);

// The HUD's title line after a refusal, for the gate's or the strength check's reason.
QString refusalText(const std::string& reason);
// Seconds a refusal stays in the title line.
inline constexpr double kRefusalShown = 1.6;

// What the strength meter shows for a measured strength against the minimum.
struct StrengthReading {
    QString word;
    std::optional<NamedColor> color; // none: the secondary colour
    double fill = 0;                 // width of the fill in a bar of `barWidth`
    double tick = 0;                 // left edge of the 1.5-wide tick
    QString accessibleName;
};
StrengthReading strengthReading(std::optional<double> strength, double minimum, double gentlerAbove,
                                double barWidth = 130);

// The not-a-tap stages.
QString promptTitle(const Grid& grid);
// Seconds left, never below 0; shown rounded up (19.95 shows 20, 0 shows 0).
double noiseRemaining(double until, double now);
std::int64_t countdownNumber(double remaining);
inline constexpr double kNoiseBarTotal = 20;
QString bumpsText(std::int64_t count);
QString trainingText(std::int64_t samples);

// The result stage.
QString resultHeadline(std::optional<double> fullGridAccuracy);
QString resultSubtitle(const ModelReport& report, ModelKind kind);
// Advice on the zones below 0.85 (strictly), by their numbers; non-finite values and zones outside the grid
// are skipped.
QString resultAdvice(const std::map<int, double>& reliability, const Grid& grid);
// The taps asked of each zone by "Add More Taps": the first zone's usable taps plus five.
std::int64_t moreTapsPerZone(std::int64_t firstZoneUsable);

} // namespace pelmix
