/*
 * Turns a model report's numbers into what its tables and learning chart show, as functions that
 * keep no state. For the confusion table, confusionTable evens out the rows, confusionRowTotal
 * gives each row's divisor and confusionCell uses it for a single cell. For the chart,
 * learningPoints drops unusable points, learningXRange spans the rest and learningXInterval spaces
 * the marks over that range.
 */
#include "ui/settings/report/ReportRules.h"

#include "engine/records/Grid.h"
#include "engine/records/TapSample.h"
#include "ui/common/Percent.h"

#include <algorithm>
#include <cmath>

namespace pelmix {

AccuracyBand accuracyBand(std::optional<double> accuracy) {
    if (!accuracy || !std::isfinite(*accuracy))
        return AccuracyBand::secondary;
    // The limits belong to the better band: exactly 0.75 is orange and exactly 0.9 is primary.
    if (*accuracy < 0.75)
        return AccuracyBand::red;
    if (*accuracy < 0.9)
        return AccuracyBand::orange;
    return AccuracyBand::primary;
}

QString accuracyCellText(std::optional<double> accuracy) {
    return percentText(accuracy);
}

std::vector<QString> confusionNames(const std::vector<std::string>& labels) {
    std::vector<QString> names;
    names.reserve(labels.size());
    for (const auto& label : labels)
        names.push_back(label == noiseLabel ? QStringLiteral("Bump")
                                            : QString::number(zoneIndex(label).value_or(0) + 1));
    return names;
}

QString confusionRowLabel(const std::vector<QString>& names, std::size_t row) {
    if (row >= names.size())
        return {};
    return names[row] == QStringLiteral("Bump") ? names[row] : QStringLiteral("Zone ") + names[row];
}

// Negative counts add nothing, and the result is at least 1, so it can be divided by: {3, -1, 1}
// gives 4 and an empty row gives 1.
double confusionRowTotal(const std::vector<std::int64_t>& row) {
    double sum = 0;
    for (auto count : row)
        sum += static_cast<double>(std::max<std::int64_t>(count, 0));
    return std::max(1.0, sum);
}

ConfusionCell confusionCell(std::int64_t count, double rowTotal, bool diagonal) {
    const double total = std::isfinite(rowTotal) && rowTotal >= 1 ? rowTotal : 1;
    if (count <= 0)
        return {QString(), diagonal, 0.05, false};
    // The share is capped at 1, which keeps the strength between 0.15 and 0.75. For 3 of 4 it is
    // 0.75 * 0.6 + 0.15 = 0.6, and the last flag is set as the share is above one half; 1 of 2
    // leaves it unset.
    const double share = std::min(1.0, static_cast<double>(count) / total);
    return {QString::number(count), diagonal, share * 0.6 + 0.15, share > 0.5};
}

std::vector<std::vector<std::int64_t>> confusionTable(const ModelReport& report) {
    std::vector<std::vector<std::int64_t>> table;
    if (!report.confusion)
        return table;
    // The labels decide the width, or the longest row when there are none. Shorter rows are filled
    // with zeros and longer ones cut: with two labels, {5} becomes {5, 0} and {1, 2, 3} becomes
    // {1, 2}.
    std::size_t columns = report.labels.size();
    if (columns == 0)
        for (const auto& row : *report.confusion)
            columns = std::max(columns, row.size());
    for (const auto& row : *report.confusion) {
        std::vector<std::int64_t> cells(columns, 0);
        std::copy_n(row.begin(), std::min(columns, row.size()), cells.begin());
        table.push_back(std::move(cells));
    }
    return table;
}

std::vector<AxisMark> learningYMarks() {
    std::vector<AxisMark> marks;
    for (double v : {0.0, 0.5, 0.75, 0.9, 1.0})
        marks.push_back({v, QString::number(static_cast<long long>(std::trunc(v * 100))) + "%"});
    return marks;
}

std::vector<LearningPoint> learningPoints(const std::vector<LearningPoint>& learning) {
    std::vector<LearningPoint> points;
    for (const auto& p : learning)
        if (std::isfinite(p.accuracy))
            points.push_back(p);
    return points;
}

std::pair<double, double> learningXRange(const std::vector<LearningPoint>& points) {
    if (points.empty())
        return {0, 1};
    double lo = points.front().n, hi = points.front().n;
    for (const auto& p : points) {
        lo = std::min(lo, double(p.n));
        hi = std::max(hi, double(p.n));
    }
    // A single n would give a range of no width, so it is widened by one on both sides: 5 gives 4
    // to 6.
    if (lo == hi)
        return {lo - 1, hi + 1};
    return {lo, hi};
}

double learningXInterval(std::pair<double, double> range) {
    const double span = range.second - range.first;
    if (!std::isfinite(span) || span <= 0)
        return 1;
    // Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first step that fits at most six times
    // into the span. From 10 to 40 the span is 30: 1 gives 30, 2 gives 15, 5 gives 6, so the
    // interval is 5.
    for (double magnitude = 1;; magnitude *= 10)
        for (double step : {1.0, 2.0, 5.0})
            if (span / (step * magnitude) <= 6)
                return step * magnitude;
}

} // namespace pelmix
