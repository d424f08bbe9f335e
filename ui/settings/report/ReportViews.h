// The training report's sections: reliability by zone (the zone map coloured by reliability), reliability by
// layout (every classifier on every layout), where taps go (the confusion grid) and taps needed (the learning
// curve). They read one report and keep no state.
#pragma once

#include "engine/recogniser/Evaluator.h"
#include "engine/records/ZoneAction.h"
#include "ui/common/AnimationClock.h"

#include <QChartView>

#include <functional>
#include <optional>
#include <vector>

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

// The chart of the learning curve. It draws the accuracy labels itself: the chart's own axis hides a label that
// comes closer to its neighbour than the label's height, which drops "100%" beside "90%" at this chart's height.
class LearningChartView : public QChartView {
public:
    using QChartView::QChartView;

    struct AxisLabel {
        QString text;
        QRectF rect; // in the view's coordinates
    };
    // Where each mark's label stands, right-aligned beside the plot area and centred on its grid line.
    std::vector<AxisLabel> accuracyLabels() const;

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
};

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
