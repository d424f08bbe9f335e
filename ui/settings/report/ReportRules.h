// The training report's decisions as plain functions: the layout table's texts and colours, the confusion grid's
// names and cells, and the learning curve's axes. They take the report as it comes and never trust its shapes.
#pragma once

#include "engine/recogniser/Evaluator.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace pelmix {

// The colour of an accuracy in the layout table.
enum class AccuracyBand { secondary, red, orange, primary };
// No value (or one that is not finite) → secondary; below 0.75 red; below 0.9 orange; else primary. The band
// follows the value before rounding.
AccuracyBand accuracyBand(std::optional<double> accuracy);
// "88%", or "–" without a value.
QString accuracyCellText(std::optional<double> accuracy);

// One name per label: "Bump" for the not-a-tap label, else the zone number counted from 1 ("1" for a label that
// is not a zone).
std::vector<QString> confusionNames(const std::vector<std::string>& labels);
// The row label: "Zone 3" or "Bump"; empty for a row beyond the names.
QString confusionRowLabel(const std::vector<QString>& names, std::size_t row);

// How one cell of the confusion grid looks.
struct ConfusionCell {
    QString text;   // the count, empty for 0
    bool diagonal;  // accent colour on the diagonal, red off it
    double opacity; // of the background
    bool whiteText; // white over a strong background, else primary
    bool operator==(const ConfusionCell&) const = default;
};
// The row's total: the larger of 1 and the sum of its counts (negative counts count as 0).
double confusionRowTotal(const std::vector<std::int64_t>& row);
ConfusionCell confusionCell(std::int64_t count, double rowTotal, bool diagonal);
// The matrix as the grid draws it: every row of the report, each with one count per name (missing ones 0, extra
// ones dropped); with no names, each row as long as the longest. Empty without a matrix.
std::vector<std::vector<std::int64_t>> confusionTable(const ModelReport& report);

// The learning curve's y axis: the marks and their labels ("0%", "50%", "75%", "90%", "100%", truncated).
struct AxisMark {
    double value;
    QString label;
};
std::vector<AxisMark> learningYMarks();
// The points the chart draws, in order: those with a finite accuracy.
std::vector<LearningPoint> learningPoints(const std::vector<LearningPoint>& learning);
// The x axis' range: from the smallest to the largest n, widened by one on each side when there is one point.
std::pair<double, double> learningXRange(const std::vector<LearningPoint>& points);
// The spacing of the x axis' marks: a whole number of taps (1, 2, 5, 10, …) that gives at most about six marks.
double learningXInterval(std::pair<double, double> range);

} // namespace pelmix
