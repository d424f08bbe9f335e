/*
 * Builds the widgets of the training report from one ModelReport. addReportSections is the entry:
 * it puts the zone map, layoutTable, confusionView and learningChart into panes and leaves out the
 * last two when the report has nothing for them. The functions of ReportRules decide what a number
 * looks like, and the code here turns that into labels, colours and axes. The chart's work is
 * shared: QChart draws the line and the grid, while LearningChartView paints the dots and the
 * accuracy labels over them. The left margin set in learningChart and the rectangles from
 * accuracyLabels must therefore use the same width and gap.
 */
#include "ui/settings/report/ReportViews.h"

#include "ui/common/Colors.h"
#include "ui/common/DisplayMap.h"
#include "ui/common/Form.h"
#include "ui/common/Text.h"
#include "ui/common/TextStyles.h"
#include "ui/common/ZoneReliability.h"
#include "ui/settings/report/ReportRules.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace pelmix {
namespace {

// The colour goes in through WindowText, the palette role a QLabel paints its text with. It is
// fixed when the label is made, so a later change of the system palette does not recolour it.
QLabel* text(const QString& value, TextStyle style, QColor colour, QWidget* parent,
             QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(value, parent);
    label->setFont(styledFont(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The primary band leaves the switch for the last line, which also gives a colour to a value
// outside the enumeration.
QColor bandColour(AccuracyBand band, const QPalette& palette) {
    const bool dark = isDark(palette);
    switch (band) {
    case AccuracyBand::secondary:
        return secondaryColor(palette);
    case AccuracyBand::red:
        return namedColor(NamedColor::red, dark);
    case AccuracyBand::orange:
        return namedColor(NamedColor::orange, dark);
    case AccuracyBand::primary:
        break;
    }
    return primaryColor(palette);
}

} // namespace

// Row 0 holds the captions, row 1 the divider, and the scores start at row 2; layout k stands in
// column k + 1. The widget comes back without a parent and belongs to the caller until it is put
// into another widget.
QWidget* layoutTable(const ModelReport& report, std::optional<ModelKind> activeKind) {
    auto* table = new QWidget;
    table->setObjectName("layoutTable");
    const QPalette palette = table->palette();
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    grid->addWidget(text("Recogniser", TextStyle::caption, secondaryColor(palette), table), 0, 0, Qt::AlignLeft);
    int column = 1;
    for (const auto& layout : report.layouts)
        grid->addWidget(text(QString::fromStdString(layout), TextStyle::caption, secondaryColor(palette), table), 0,
                        column++, Qt::AlignRight);
    auto* divider = new QFrame(table);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // After the captions, column is one more than the number of layouts, so the line spans the
    // table: three layouts leave it at 4 and the divider covers columns 0 to 3.
    grid->addWidget(divider, 1, 0, 1, std::max(1, column));
    int row = 2;
    for (const auto& score : report.scores) {
        auto* kind = new QWidget(table);
        auto* line = new QHBoxLayout(kind);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(new QLabel(qtext(modelKindTitle(score.kind)), kind));
        if (activeKind && *activeKind == score.kind) {
            auto* inUse = text("in use", TextStyle::caption, secondaryColor(palette), kind);
            inUse->setObjectName("inUse");
            line->addWidget(inUse, 0, Qt::AlignVCenter);
        }
        line->addStretch(1);
        grid->addWidget(kind, row, 0);
        column = 1;
        // Walking report.layouts and not the score's own map keeps the cells under their captions;
        // a layout the score lacks still takes its place, as a dash in the secondary colour.
        for (const auto& layout : report.layouts) {
            const auto found = score.accuracy.find(layout);
            const std::optional<double> a =
                found == score.accuracy.end() ? std::nullopt : std::optional<double>(found->second);
            auto* cell = text(accuracyCellText(a), TextStyle::body, bandColour(accuracyBand(a), palette), table);
            // The increment comes only in the next statement, so column - 1 is the layout's index
            // from 0: the second layout's cell stands in column 2 and its name ends in "_1".
            cell->setObjectName(QStringLiteral("cell_%1_%2").arg(qtext(modelKindID(score.kind))).arg(column - 1));
            grid->addWidget(cell, row, column++, Qt::AlignRight);
        }
        ++row;
    }
    // columnCount() is one past the last column in use, so the stretch falls on an empty column.
    // That column takes the spare width and keeps the table together at the left.
    grid->setColumnStretch(grid->columnCount(), 1);
    return table;
}

// Row 0 and column 0 hold the labels, so count (i, j) of the table lands at (i + 1, j + 1) of the
// grid. The headers come from the names and the cells from confusionTable, which fits its rows to
// those names; without names there are no headers, yet the rows are still drawn.
QWidget* confusionView(const ModelReport& report) {
    auto* view = new QWidget;
    view->setObjectName("confusion");
    const QPalette palette = view->palette();
    const bool dark = isDark(palette);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(8);
    auto* cells = new QWidget(view);
    auto* grid = new QGridLayout(cells);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    const auto names = confusionNames(report.labels);
    const auto table = confusionTable(report);
    grid->addWidget(text(QStringLiteral("Tapped ↓  Read as →"), TextStyle::caption, secondaryColor(palette), cells), 0,
                    0, Qt::AlignCenter);
    for (std::size_t j = 0; j < names.size(); ++j) {
        auto* header = text(names[j], TextStyle::caption, secondaryColor(palette), cells);
        header->setFixedWidth(34);
        header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, 0, int(j) + 1, Qt::AlignCenter);
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto* label = text(confusionRowLabel(names, i), TextStyle::caption, secondaryColor(palette), cells);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, int(i) + 1, 0);
        // A cell is judged against its own row's total, not the whole matrix, so the counts of
        // other labels have no say in its look.
        const double total = confusionRowTotal(table[i]);
        for (std::size_t j = 0; j < table[i].size(); ++j) {
            const auto look = confusionCell(table[i][j], total, i == j);
            QColor fill = look.diagonal ? accentColor(palette) : namedColor(NamedColor::red, dark);
            fill.setAlphaF(float(look.opacity));
            const QColor ink = look.whiteText ? QColor(Qt::white) : primaryColor(palette);
            auto* cell = text(look.text, TextStyle::caption, ink, cells, QFont::Medium);
            cell->setObjectName(QStringLiteral("cell_%1_%2").arg(i).arg(j));
            cell->setFixedSize(34, 26);
            cell->setAlignment(Qt::AlignCenter);
            // The rounded background needs a style sheet, and a text colour given there wins over
            // the palette, so the ink is written into it as well.
            cell->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: 4px; color: %5;")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alphaF())
                                    .arg(ink.name()));
            // The opacity as a number, readable without taking the style sheet apart.
            cell->setProperty("fillOpacity", look.opacity);
            grid->addWidget(cell, int(i) + 1, int(j) + 1, Qt::AlignCenter);
        }
    }
    grid->setColumnStretch(grid->columnCount(), 1);
    stack->addWidget(cells);
    stack->addWidget(text("The diagonal is correct. Anything off it is a tap read as another zone.", TextStyle::caption,
                          secondaryColor(palette), view));
    return view;
}

namespace {

// Counted twice, in the chart's left margin and in the label rectangles; the labels stay inside
// the margin because both use it.
constexpr double kAxisLabelGap = 6;
// The share of the taps axis left free beyond the first and the last point, so their dots stand off the axes.
constexpr double kPointRoom = 0.04;
constexpr double kDotRadius = 3.5;

QFont axisLabelFont() {
    return styledFont(TextStyle::caption);
}

// Room left of the plot area for the widest label.
double axisLabelWidth() {
    // Measured in the font the labels are painted with, and rounded up so that the margin's cast
    // to int cuts nothing off.
    const QFontMetricsF metrics(axisLabelFont());
    double widest = 0;
    for (const auto& mark : learningYMarks())
        widest = std::max(widest, metrics.horizontalAdvance(mark.label));
    return std::ceil(widest);
}

} // namespace

// Works the places out anew on every call, because the plot area follows the view's size. Without
// a series there are no labels: the series is what mapToPosition finds the axes by.
std::vector<LearningChartView::AxisLabel> LearningChartView::accuracyLabels() const {
    std::vector<AxisLabel> labels;
    QChart* chart = this->chart();
    if (!chart || chart->series().isEmpty())
        return labels;
    const QFontMetricsF metrics(axisLabelFont());
    const double right = chart->plotArea().left() - kAxisLabelGap;
    const double width = axisLabelWidth();
    std::vector<double> centres;
    for (const auto& mark : learningYMarks()) {
        // Only the height of the result is used, so it does not matter whether x = 0 lies on the
        // taps axis.
        const QPointF scene = chart->mapToScene(chart->mapToPosition(QPointF(0, mark.value), chart->series().front()));
        centres.push_back(mapFromScene(scene).y());
    }
    // Marks closer than a line (90% and 100% on a chart this low) move apart, each pair about its middle, and
    // never above the view's top.
    const double pitch = metrics.lineSpacing() + 1;
    // The marks rise from 0%, so the centres fall with the index and the walk starts at the
    // topmost pair. With a pitch of 17, a height of 16 and centres 24 and 12 for 90% and 100%, 5
    // is missing: 100% goes up 2.5 to 9.5 and 90% down to 26.5.
    for (std::size_t i = centres.size(); i-- > 1;) {
        const double missing = pitch - (centres[i - 1] - centres[i]);
        if (missing <= 0)
            continue;
        // Near the top the upper label moves only as far as it has room, and the lower one makes
        // up the rest. At centre 10 and height 16 it can go up 2 and no more.
        const double up = std::min(missing / 2, std::max(0.0, centres[i] - metrics.height() / 2));
        centres[i] -= up;
        // The push is handed on to the labels further down, as far as their gaps are too small to
        // take it up.
        for (std::size_t j = i; j-- > 0;)
            centres[j] = std::max(centres[j], centres[j + 1] + pitch);
    }
    const auto marks = learningYMarks();
    for (std::size_t i = 0; i < marks.size(); ++i)
        labels.push_back(
            {marks[i].label, QRectF(right - width, centres[i] - metrics.height() / 2, width, metrics.height())});
    return labels;
}

// The view paints its foreground after the chart's items, so the dots lie on top of the line.
void LearningChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    // The dots, whole also where a point lies on the plot's edge (100% at the top), which the chart cuts.
    if (QChart* chart = this->chart(); chart && !chart->series().isEmpty())
        if (auto* line = qobject_cast<QLineSeries*>(chart->series().front())) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(line->pen().color());
            for (const QPointF& p : line->points())
                painter->drawEllipse(chart->mapToScene(chart->mapToPosition(p, line)), kDotRadius, kDotRadius);
        }
    // The foreground is painted in scene coordinates.
    painter->setFont(axisLabelFont());
    painter->setPen(secondaryColor(palette()));
    for (const auto& label : accuracyLabels()) {
        // Only the corner is mapped back to the scene and the size is kept, which fits because the
        // view shows the scene unscaled.
        const QRectF box(mapToScene(label.rect.topLeft().toPoint()), label.rect.size());
        painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, label.text);
    }
    painter->restore();
}

// The view takes over the chart, and the chart its line and axes, so nothing is deleted here. The
// view itself is returned without a parent.
QWidget* learningChart(const ModelReport& report) {
    const QPalette palette;
    const QColor accent = accentColor(palette);
    const auto points = learningPoints(report.learning);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    // The accuracy labels are drawn by the view in the left margin.
    chart->setMargins(QMargins(int(axisLabelWidth() + kAxisLabelGap), 0, 0, 0));
    // The line; the view draws a dot on each of its points.
    auto* line = new QLineSeries;
    line->setName("Accuracy");
    for (const auto& p : points)
        line->append(p.n, p.accuracy);
    line->setPen(QPen(accent, 2));
    chart->addSeries(line);

    auto* y = new QCategoryAxis;
    y->setObjectName("accuracyAxis");
    y->setRange(0, 1);
    y->setStartValue(0);
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The marks must come in rising order: QCategoryAxis takes a new category only if its value
    // lies above the last one.
    for (const auto& mark : learningYMarks())
        y->append(mark.label, mark.value);
    // The axis still places the grid lines; its labels would double those drawForeground paints.
    y->setLabelsVisible(false);
    auto* x = new QValueAxis;
    x->setObjectName("tapsAxis");
    const auto range = learningXRange(points);
    // The first and last dots sit a little inside the plot (a single point has a whole tap of room either side).
    const bool dotsAtEnds = points.size() > 1 && range.second > range.first;
    // Points from 5 to 30 taps give a pad of 1 and an axis from 4 to 31.
    const double pad = dotsAtEnds ? (range.second - range.first) * kPointRoom : 0;
    x->setRange(range.first - pad, range.second + pad);
    x->setTickType(QValueAxis::TicksDynamic);
    // Marks are counted from 0 and not from the padded start, so they fall on multiples of the
    // interval: with 5, on 5, 10 and 15 instead of 4, 9 and 14.
    x->setTickAnchor(0);
    x->setTickInterval(learningXInterval(range));
    x->setLabelFormat("%d");
    x->setTitleText("Taps per zone");
    x->setLabelsColor(secondaryColor(palette));
    x->setTitleBrush(secondaryColor(palette));
    // In the accuracy labels' style, where the chart's own default is larger and the title bold.
    x->setLabelsFont(axisLabelFont());
    x->setTitleFont(axisLabelFont());
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Attaching works only once the line and both axes belong to the chart, so this comes after
    // addSeries and addAxis.
    line->attachAxis(x);
    line->attachAxis(y);
    auto* view = new LearningChartView(chart);
    view->setObjectName("learningChart");
    view->setRenderHint(QPainter::Antialiasing);
    // The 12 makes up for the two vertical margins of 6 set below, which leaves the chart 160.
    view->setFixedHeight(160 + 12);
    view->setContentsMargins(0, 6, 0, 6);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet("background: transparent");
    return view;
}

void addReportSections(QVBoxLayout* column, const ReportInputs& in) {
    const auto& report = in.report;
    auto* zones = new PaneSection("Reliability by zone");
    zones->setObjectName("reliabilityByZone");
    auto* map = new DisplayMap(in.clock, in.grid, in.action, MapStyle::large);
    map->setObjectName("reliabilityMap");
    map->setReliability(zoneReliability(report));
    map->setMaximumWidth(520);
    auto* centred = new QWidget;
    // The map's width is capped, so in a wider pane this wrapper centres it.
    auto* line = new QHBoxLayout(centred);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(map, 1, Qt::AlignHCenter);
    zones->addWide(centred);
    zones->setFooterText("How often a tap in each zone was recognised as that zone, scored on taps the recogniser "
                         "never saw. Add taps to a weak zone, or use fewer zones.");
    column->addWidget(zones);

    auto* layouts = new PaneSection("Reliability by layout");
    layouts->setObjectName("reliabilityByLayout");
    layouts->addWide(layoutTable(report, in.activeKind));
    column->addWidget(layouts);

    if (report.confusion) {
        auto* confusion = new PaneSection("Where taps go");
        confusion->setObjectName("whereTapsGo");
        confusion->addWide(confusionView(report));
        column->addWidget(confusion);
    }
    // Tests the points that would be drawn, not the raw list: a curve without one finite accuracy
    // gets no section, and learningChart is called here with at least one point.
    if (!learningPoints(report.learning).empty()) {
        auto* learning = new PaneSection("Taps needed");
        learning->setObjectName("tapsNeeded");
        learning->addWide(learningChart(report));
        learning->setFooterText("Accuracy against the number of taps per zone used for learning. A flat curve means "
                                "more taps won't help much.");
        column->addWidget(learning);
    }
}

} // namespace pelmix
