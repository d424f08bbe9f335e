/*
 * Holds the wording and number rules of the settings rows as functions that depend only on their
 * arguments. Snapping is the one part that affects stored values: it wraps a binding's setter, so
 * a slider need not round by itself.
 */
#include "ui/settings/PaneRules.h"

#include "engine/recogniser/ModelKind.h"
#include "engine/records/TapSample.h"
#include "ui/common/Percent.h"

#include <cmath>

namespace pelmix {

double snappedValue(double value, double step) {
    if (!std::isfinite(value) || !std::isfinite(step) || step <= 0)
        return value;
    // The grid of steps starts at zero, not at a slider's lower end. With a step of 0.5, 3.27
    // gives 6.54 steps, rounded to 7, and is stored as 3.5.
    return step * std::round(value / step);
}

NumberBinding snapped(NumberBinding binding, double step) {
    // The lambda holds its own copy of the setter, so the returned binding does not depend on the
    // lifetime of the one passed in.
    return {binding.get, [set = binding.set, step](double value) { set(snappedValue(value, step)); }};
}

QString accuracyText(std::optional<double> accuracy) {
    // A missing accuracy and one that percent() gives no number for end in the same text.
    const auto n = accuracy ? percent(*accuracy) : std::nullopt;
    if (!n)
        return QStringLiteral("Not trained yet");
    return QString::number(*n) + QStringLiteral("% of taps land in the right zone");
}

QString recordedText(std::int64_t taps, std::int64_t bumps) {
    return QStringLiteral("%1 taps, %2 bumps").arg(taps).arg(bumps);
}

std::optional<QString> softTapsText(std::int64_t softTaps, double minTapStrength) {
    if (softTaps < 1)
        return std::nullopt;
    return QString::asprintf("%lld softer than %.1f °/s, not used", static_cast<long long>(softTaps), minTapStrength);
}

QString confidenceText(double minConfidence) {
    return percentText(minConfidence);
}

QString rejectFactorText(double rejectFactor) {
    return QString::asprintf("%.1f×", rejectFactor);
}

QString deleteAllTitle(std::int64_t samples) {
    return QStringLiteral("Delete all %1 recorded taps?").arg(samples);
}

std::vector<std::string> recordedTapLabels(const Grid& grid) {
    std::vector<std::string> labels;
    for (std::int64_t i = 0; i < grid.count(); ++i)
        labels.push_back(zoneLabel(i));
    labels.emplace_back(noiseLabel);
    return labels;
}

QString recordedTapTitle(const std::string& label) {
    if (label == noiseLabel)
        return QStringLiteral("Bumps");
    return QStringLiteral("Zone %1").arg(zoneIndex(label).value_or(0) + 1);
}

std::vector<std::pair<QString, std::string>> recogniserChoices() {
    std::vector<std::pair<QString, std::string>> choices{{QStringLiteral("Automatic"), "auto"}, {QString(), ""}};
    // The titles are converted with an explicit length, so they need no terminating zero.
    for (ModelKind kind : allModelKinds)
        choices.emplace_back(QString::fromUtf8(modelKindTitle(kind).data(), qsizetype(modelKindTitle(kind).size())),
                             std::string(modelKindID(kind)));
    return choices;
}

} // namespace pelmix
