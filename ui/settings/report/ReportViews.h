// The training report's sections: reliability by zone (the zone map coloured by reliability), reliability by
// layout (every classifier on every layout), where taps go (the confusion grid) and taps needed (the learning
// curve). They read one report and keep no state.
#pragma once

#include "engine/recogniser/Evaluator.h"
#include "engine/records/ZoneAction.h"
#include "ui/common/AnimationClock.h"

#include <functional>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace pelmix {

class PaneSection;

// The layout table: header row, then one row per score with "in use" beside the active kind.
QWidget* layoutTable(const ModelReport& report, std::optional<ModelKind> activeKind);
// The confusion grid and its note; any shape of matrix.
QWidget* confusionView(const ModelReport& report);
// The learning curve on a fixed 0…1 scale.
QWidget* learningChart(const ModelReport& report);

struct ReportInputs {
    const ModelReport& report;
    Grid grid;
    std::function<ZoneAction(int)> action;
    std::optional<ModelKind> activeKind;
    AnimationClock& clock;
};
// Adds the report's sections to `column`, in order; "Where taps go" only with a confusion matrix, "Taps needed"
// only with at least one point of the learning curve.
void addReportSections(QVBoxLayout* column, const ReportInputs& inputs);

} // namespace pelmix
