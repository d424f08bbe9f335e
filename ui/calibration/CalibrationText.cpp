/*
 * Turns calibration state and numbers into what the calibration screens show: wording, dot
 * positions, the strength bar and the result summary. The functions keep no state and work from
 * their arguments alone, so they can be called in any order. Zone indices count from 0 along each
 * row, while the texts number zones from 1. Missing or non-finite values lead to a neutral text, a
 * zero or an omitted entry.
 */
#include "ui/calibration/CalibrationText.h"

#include "engine/recogniser/Layouts.h"
#include "ui/common/Percent.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pelmix {

// The keys are not always the enumerator's name: noisePrompt gives "prompt". No calibration gives
// "none".
QString phaseKey(const std::optional<CalibrationState>& calibration) {
    if (!calibration)
        return "none";
    using Kind = CalibrationState::Phase::Kind;
    switch (calibration->phase.kind) {
    case Kind::noise:
        return "noise";
    case Kind::taps:
        return "taps";
    case Kind::noisePrompt:
        return "prompt";
    case Kind::training:
        return "training";
    case Kind::done:
        return "done";
    }
    return "none";
}

// Gives the dot's position in the whole grid's coordinates, or nothing for an index outside the
// grid. In a 3 by 3 grid of 100 by 100 cells, index 5 is column 2, row 1, and its dot lies at
// (280, 136).
std::optional<QPointF> dotCentre(const Grid& grid, std::int64_t index, QSizeF cell) {
    if (grid.cols < 1 || grid.rows < 1 || index < 0 || index >= grid.count())
        return std::nullopt;
    const std::int64_t col = index % grid.cols;
    const std::int64_t row = index / grid.cols;
    const double w = cell.width(), h = cell.height();
    double x = (double(col) + 0.5) * w;
    // Dots in the outer columns move towards the outer edge. A single column counts as the first,
    // so it uses 0.2.
    if (col == 0)
        x = 0.2 * w;
    else if (col == grid.cols - 1)
        x = (double(col) + 0.8) * w;
    double y = (double(row) + 0.36) * h;
    // The first row's dot sits a fixed 30 lower than its share of the cell. A single row counts as
    // the first.
    if (row == 0)
        y = 0.2 * h + 30;
    else if (row == grid.rows - 1)
        y = (double(row) + 0.8) * h;
    return QPointF(x, y);
}

BlockPlacement blockPlacement(const Grid& grid, std::int64_t index, bool isTarget) {
    if (!isTarget || grid.cols < 1)
        return BlockPlacement::middle;
    // The block goes to the side away from the dot: for a target in the last row it moves to the
    // top. In a 3 by 3 grid index 7 gives top and index 4 gives bottom.
    return index / grid.cols == grid.rows - 1 ? BlockPlacement::top : BlockPlacement::bottom;
}

// Extra taps don't show: 12 usable of 10 wanted reads as 10.
std::int64_t shownCount(std::int64_t perZone, std::int64_t usable) {
    return std::min(perZone, usable);
}

// Zero and negative counts also read as "once".
QString instructionText(std::int64_t remainingInBlock) {
    if (remainingInBlock < 2)
        return "Tap the dot once";
    return QString("Tap the dot %1 times").arg(remainingInBlock);
}

QString zoneAccessibleText(std::int64_t index, bool isTarget, std::int64_t shown, std::int64_t perZone) {
    if (isTarget)
        return QString("Zone %1. Tap here").arg(index + 1);
    return QString("Zone %1, %2 of %3 taps").arg(index + 1).arg(shown).arg(perZone);
}

// Matches the reason's exact text; a reason not listed is shown as it stands.
QString refusalText(const std::string& reason) {
    if (reason == "too soft")
        return "Not recorded: a little crisper, please";
    if (reason == "still moving")
        return "Wait for the screen to settle, then tap";
    return "Ignored (" + QString::fromStdString(reason) + "). Tap again";
}

// Both limits belong to the good range, and the minimum is tested first. Without a finite strength
// the reading keeps a neutral word and sets no colour.
StrengthReading strengthReading(std::optional<double> strength, double minimum, double gentlerAbove, double barWidth) {
    StrengthReading reading;
    if (!strength || !std::isfinite(*strength)) {
        reading.word = "Tap strength";
        reading.accessibleName = "Tap strength";
    } else if (*strength < minimum) {
        reading.word = "A little crisper";
        reading.color = NamedColor::orange;
    } else if (*strength > gentlerAbove) {
        reading.word = "Gentler is fine";
        reading.color = NamedColor::yellow;
    } else {
        reading.word = "Good tap";
        reading.color = NamedColor::green;
    }
    const bool measured = strength && std::isfinite(*strength);
    if (measured)
        reading.accessibleName = QString("%1, %2 degrees per second").arg(reading.word).arg(*strength, 0, 'f', 1);
    // A minimum of 0 or less (only from a hand-edited configuration) would divide by zero: any measured tap then
    // fills the bar.
    double f = 0;
    // The bar is full at four times the minimum. With a minimum of 10, a strength of 20 gives 0.5,
    // and 40 or more gives 1.
    if (measured)
        f = minimum > 0 ? std::clamp(*strength / (4 * minimum), 0.0, 1.0) : 1.0;
    // A measured tap shows at least 6 of fill, however weak it was; without one the bar is empty.
    reading.fill = std::max(measured ? 6.0 : 0.0, f * barWidth);
    // The minimum lies a quarter of the way along because the full bar stands for four times that
    // value.
    reading.tick = 0.25 * barWidth - 0.75;
    return reading;
}

QString promptTitle(const Grid& grid) {
    return QString("All %1 zones recorded").arg(grid.count());
}

double noiseRemaining(double until, double now) {
    const double remaining = until - now;
    // A time already past gives 0, and so does an infinite or NaN difference.
    return std::isfinite(remaining) ? std::max(0.0, remaining) : 0.0;
}

std::int64_t countdownNumber(double remaining) {
    // Rounds up, so 2.1 seconds shows 3, and 0 appears only once no time is left.
    return static_cast<std::int64_t>(std::ceil(std::max(0.0, remaining)));
}

QString bumpsText(std::int64_t count) {
    return QString("%1 bumps so far").arg(count);
}

QString trainingText(std::int64_t samples) {
    return QString("Checking %1 recorded taps against each other, so the accuracy you see is honest.").arg(samples);
}

QString resultHeadline(std::optional<double> fullGridAccuracy) {
    // An unknown accuracy reads as 0%.
    const auto value = percent(fullGridAccuracy.value_or(0)).value_or(0);
    return QString("%1% of taps land in the right zone").arg(value);
}

QString resultSubtitle(const ModelReport& report, ModelKind kind) {
    QString text = QString("%1 taps on %2").arg(report.sampleCount).arg(QString::fromStdString(report.grid.title()));
    QStringList parts;
    for (const auto& layout : report.layouts) {
        if (layout == Layouts::full)
            continue;
        const auto accuracy = report.accuracy(kind, layout);
        const auto value = accuracy ? percent(*accuracy) : std::nullopt;
        // A layout without a figure is left out, not shown as 0%.
        if (!value)
            continue;
        parts << QString("%1 %2%").arg(QString::fromStdString(layout).toLower()).arg(*value);
    }
    if (!parts.isEmpty())
        text += " · " + parts.join(" · ");
    return text;
}

QString resultAdvice(const std::map<int, double>& reliability, const Grid& grid) {
    QStringList weak;
    for (const auto& [zone, value] : reliability) {
        // Entries for zones outside this grid are passed over, as are non-finite values.
        if (zone < 0 || zone >= grid.count() || !std::isfinite(value))
            continue;
        // Exactly 0.85 still counts as reliable. The map is ordered by zone, so the list comes out
        // ascending.
        if (value < 0.85)
            weak << QString::number(zone + 1);
    }
    if (weak.isEmpty())
        return "Every zone is reliable. Tap gently, the way you just did.";
    return "Zone " + weak.join(", ") + (weak.size() == 1 ? " gets" : " get") +
           " mixed up more often. Add a few more taps there, or switch to fewer zones.";
}

// The new target is five above what the first zone already has: 12 usable taps give 17.
std::int64_t moreTapsPerZone(std::int64_t firstZoneUsable) {
    return firstZoneUsable + 5;
}

} // namespace pelmix
