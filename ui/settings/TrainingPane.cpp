/*
 * Builds the training pane as a column of three parts: a recognition section made once and
 * refreshed in place, then a report part and a recorded-taps part whose contents are replaced.
 * What they show is read from AppModel. The controls write to the config or call the model, and
 * the model's change signals lead back to the refresh and rebuild methods. The report is rebuilt
 * only when its ReportKey differs, the recorded taps on each config or dataset change. Deleting
 * all taps goes through a confirmation tied to the profile and grid it was opened for.
 */
#include "ui/settings/TrainingPane.h"

#include "app/AppModel.h"
#include "engine/records/TapSample.h"
#include "ui/common/ActionGlyph.h"
#include "ui/common/Buttons.h"
#include "ui/common/Colors.h"
#include "ui/common/Confirmation.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/settings/ConfigBinding.h"
#include "ui/settings/PaneRules.h"
#include "ui/settings/PaneSlider.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/report/ReportViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace pelmix {
namespace {

// A small spinning arc, turned by the animation clock while it is on screen.
class BusySpinner : public QWidget {
public:
    BusySpinner(AnimationClock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
        setFixedSize(14, 14);
        connect(&clock_, &AnimationClock::frame, this, [this] {
            if (isVisible()) {
                update();
                // Each frame drawn while visible asks the clock to run half a unit further, so the
                // animation keeps itself going. Once the spinner is hidden it stops asking, and
                // its last request runs out.
                clock_.runUntil(clock_.now() + 0.5);
            }
        });
    }

protected:
    // A hidden spinner makes no requests, so showing it has to start the chain again.
    void showEvent(QShowEvent*) override { clock_.runUntil(clock_.now() + 0.5); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(secondaryColor(palette()), 2, Qt::SolidLine, Qt::RoundCap));
        // One full turn per unit of clock time. At 12.25 the remainder is 0.25, so turn is 90;
        // drawArc counts in sixteenths of a degree, with negative angles running clockwise, which
        // gives a start of -1440 and a fixed span of 270 degrees.
        const double turn = std::fmod(clock_.now(), 1.0) * 360;
        p.drawArc(QRectF(2, 2, 10, 10), int(-turn * 16), 270 * 16);
    }

private:
    AnimationClock& clock_;
};

QLabel* symbolLabel(std::string_view symbol, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, secondaryColor(label->palette()), 16, label->devicePixelRatioF()));
    return label;
}

} // namespace

// What the report part shows, to rebuild it only when any of it changed.
struct TrainingPane::ReportKey {
    std::optional<ModelReport> report;
    Grid grid;
    ActionMap actions;
    std::optional<ModelKind> kind;
    bool operator==(const ReportKey& o) const {
        // Comparing has_value first means that o.report is dereferenced only when both keys hold a
        // report; two keys without one count as equal here.
        return report.has_value() == o.report.has_value() && (!report || *report == *o.report) && grid == o.grid &&
               actions == o.actions && kind == o.kind;
    }
};

TrainingPane::TrainingPane(AppModel& app, AnimationClock& clock, QWidget* parent)
    : PaneColumn(parent), app_(app), clock_(clock) {
    setObjectName("trainingPane");
    buildRecognition();
    report_ = addGroup();
    report_->setObjectName("reportPart");
    recordedTaps_ = addGroup();
    recordedTaps_->setObjectName("recordedPart");
    // The signals connected below tell only of later changes, so the first contents are filled in
    // here. The labels, sliders and groups must exist before these calls.
    refreshRecognition();
    rebuildReport();
    rebuildRecorded();

    connect(&app_, &AppModel::configChanged, this, [this] {
        refreshRecognition();
        rebuildReport();
        rebuildRecorded();
    });
    connect(&app_, &AppModel::datasetChanged, this, [this] {
        refreshRecognition();
        rebuildReport();
        rebuildRecorded();
    });
    connect(&app_, &AppModel::reportChanged, this, &TrainingPane::rebuildReport);
    // The recorded rows do not depend on the active kind, so they are left alone.
    connect(&app_, &AppModel::activeKindChanged, this, [this] {
        refreshRecognition();
        rebuildReport();
    });
    connect(&app_, &AppModel::isTrainingChanged, this, &TrainingPane::refreshRecognition);
}

TrainingPane::~TrainingPane() = default;

void TrainingPane::buildRecognition() {
    auto* section = addSection("Recognition");
    section->setObjectName("recognition");
    accuracy_ = new QLabel;
    accuracy_->setObjectName("accuracy");
    section->addRow("Accuracy", {}, accuracy_);

    auto* counts = new QWidget;
    auto* lines = new QVBoxLayout(counts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    recorded_ = new QLabel(counts);
    recorded_->setObjectName("recorded");
    recorded_->setAlignment(Qt::AlignRight);
    softTaps_ = secondaryText({}, counts);
    softTaps_->setObjectName("softTaps");
    softTaps_->setFont(styledFont(TextStyle::caption));
    softTaps_->setAlignment(Qt::AlignRight);
    softTaps_->setWordWrap(false);
    lines->addWidget(recorded_, 0, Qt::AlignRight);
    lines->addWidget(softTaps_, 0, Qt::AlignRight);
    section->addRow("Recorded", {}, counts);

    recogniser_ = new QComboBox;
    recogniser_->setObjectName("recogniser");
    for (const auto& [title, value] : recogniserChoices()) {
        // An empty value stands for a separator. It takes up an index in the combo box like an
        // item does, so the index passed to activated still finds the right item data.
        if (value.empty())
            recogniser_->insertSeparator(recogniser_->count());
        else
            recogniser_->addItem(title, QString::fromStdString(value));
    }
    // activated fires only on a user's choice, not on setCurrentIndex, so refreshing the box does
    // not write to the config.
    connect(recogniser_, &QComboBox::activated, this, [this](int index) {
        storeConfig(app_, &AppConfig::modelChoice, recogniser_->itemData(index).toString().toStdString());
    });
    section->addRow("Recogniser", {}, recogniser_);

    // Each slider is tied to one AppConfig field through configNumber; refreshRecognition calls
    // refresh() on both so that they can take up a config changed elsewhere.
    confidence_ = new SnappedSlider(0.3, 0.95, 0.05, configNumber(app_, &AppConfig::minConfidence), confidenceText, 36);
    confidence_->setObjectName("minConfidence");
    section->addRow("Act only when this sure",
                    QStringLiteral("Below this, Pelmix shows \"Not sure which zone\" instead of guessing."),
                    confidence_);
    rejection_ = new SnappedSlider(1.0, 5.0, 0.1, configNumber(app_, &AppConfig::rejectFactor), rejectFactorText, 36);
    rejection_->setObjectName("rejectFactor");
    section->addRow("Ignore unfamiliar taps",
                    QStringLiteral("Lower is stricter: fewer wrong actions, more \"tap again\"."), rejection_);

    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    learning_ = new QWidget(footer);
    learning_->setObjectName("learning");
    auto* busy = new QHBoxLayout(learning_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->addWidget(new BusySpinner(clock_, learning_));
    busy->addWidget(secondaryText("Learning your taps…", learning_));
    row->addWidget(learning_);
    row->addStretch(1);
    retrain_ = new QPushButton("Retrain", footer);
    retrain_->setObjectName("retrain");
    connect(retrain_, &QPushButton::clicked, this, [this] { app_.retrain(); });
    row->addWidget(retrain_);
    auto* calibrate = new QPushButton("Calibrate…", footer);
    calibrate->setObjectName("calibrate");
    connect(calibrate, &QPushButton::clicked, this, &TrainingPane::calibrate);
    row->addWidget(calibrate);
    section->setFooter(footer);
}

// Shared by the footer's button and the one in the empty report part, so both start the same
// calibration.
void TrainingPane::calibrate() {
    app_.startCalibration(std::nullopt, 15, 5);
}

void TrainingPane::refreshRecognition() {
    const auto accuracy = app_.accuracy();
    accuracy_->setText(accuracyText(accuracy));
    QPalette palette = accuracy_->palette();
    // The local palette hides the method of that name, hence this->palette(). Colours are taken
    // from the pane rather than the label, whose own WindowText was overridden by an earlier
    // refresh.
    palette.setColor(QPalette::WindowText, accuracy ? primaryColor(this->palette()) : secondaryColor(this->palette()));
    accuracy_->setPalette(palette);

    const auto soft = app_.softTapCount();
    // Soft taps are taken out of the zone total and reported on their own line: 40 zone taps with
    // 3 soft ones pass 37 here. Noise samples are counted separately.
    recorded_->setText(recordedText(app_.dataset().zoneTapCount() - soft, app_.count(std::string(noiseLabel))));
    const auto softText = softTapsText(soft, app_.minTapStrength());
    softTaps_->setText(softText.value_or(QString()));
    // Hiding the label, rather than just emptying it, makes the layout give up its line.
    softTaps_->setVisible(softText.has_value());

    {
        const QSignalBlocker blocker(recogniser_);
        // findData returns -1 for a stored choice that is not in the list, which leaves the box
        // with nothing selected.
        recogniser_->setCurrentIndex(recogniser_->findData(QString::fromStdString(app_.config().modelChoice)));
    }
    confidence_->refresh();
    rejection_->refresh();
    // The busy row and the Retrain button are opposites: while training runs the row is visible
    // and the button cannot be clicked.
    learning_->setVisible(app_.isTraining());
    retrain_->setEnabled(!app_.isTraining());
}

void TrainingPane::rebuildReport() {
    // The key gathers the values the report is drawn from. Moving the confidence slider changes
    // the config but is not itself part of the key, so a config signal with the same report, grid,
    // actions and kind leaves the widgets standing. On the first call shown_ is null and the part
    // is built in any case.
    ReportKey key{app_.report(), app_.grid(), app_.config().actions, app_.activeKind()};
    if (shown_ && *shown_ == key)
        return;
    shown_ = std::make_shared<ReportKey>(key);
    auto* column = replaceGroup(report_);
    if (const auto& report = app_.report()) {
        addReportSections(
            column, {*report, app_.grid(), [this](int zone) { return app_.action(zone); }, app_.activeKind(), clock_});
        // With a report there is nothing more to add; the rest of the method builds the
        // placeholder for a model without one.
        return;
    }
    auto* empty = new PaneSection;
    empty->setObjectName("emptyState");
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 16, 0, 16);
    stack->setSpacing(8);
    auto* symbol = new QLabel(content);
    symbol->setPixmap(symbolPixmap("hand.tap", secondaryColor(palette()), 36, devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel("Nothing learned yet", content);
    title->setFont(styledFont(TextStyle::title3, QFont::Bold));
    stack->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = secondaryText("Calibrate to record a few taps in each zone. Results appear here.", content);
    description->setAlignment(Qt::AlignHCenter);
    stack->addWidget(description);
    auto* calibrate = new QPushButton("Calibrate…", content);
    calibrate->setObjectName("emptyCalibrate");
    calibrate->setDefault(true);
    makeProminent(calibrate);
    connect(calibrate, &QPushButton::clicked, this, &TrainingPane::calibrate);
    stack->addWidget(calibrate, 0, Qt::AlignHCenter);
    empty->addWide(content);
    column->addWidget(empty);
}

// Rebuilds every row from scratch, since the grid decides which labels exist and the config
// decides their glyphs. It also runs after each config change, which is what lets it dismiss an
// outdated confirmation at the end.
void TrainingPane::rebuildRecorded() {
    auto* column = replaceGroup(recordedTaps_);
    auto* section = new PaneSection("Recorded taps");
    section->setObjectName("recordedTaps");
    for (const auto& label : recordedTapLabels(app_.grid())) {
        QWidget* icon = nullptr;
        if (label == noiseLabel)
            icon = symbolLabel("waveform.badge.minus", section);
        else
            icon = new ActionGlyph(app_.action(zoneIndex(label).value_or(0)), 12, section);
        const auto count = app_.usableCount(label);
        auto* value = new QWidget;
        auto* line = new QHBoxLayout(value);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* number = secondaryText(QString::number(count), value);
        number->setObjectName(QString::fromStdString("count_" + label));
        number->setWordWrap(false);
        line->addWidget(number, 0, Qt::AlignVCenter);
        auto* trash = new QToolButton(value);
        trash->setObjectName(QString::fromStdString("delete_" + label));
        trash->setAutoRaise(true);
        trash->setIcon(
            QIcon(symbolPixmap("trash", namedColor(NamedColor::red, isDark(palette())), 16, devicePixelRatioF())));
        trash->setToolTip("Delete these taps");
        trash->setEnabled(count > 0);
        // The label is captured by value because the button outlives the loop and the list it
        // iterates over.
        connect(trash, &QToolButton::clicked, this, [this, label] { app_.deleteSamples(label); });
        line->addWidget(trash, 0, Qt::AlignVCenter);
        section->addRow(recordedTapTitle(label), {}, value, icon);
    }
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* deleteAll = new QPushButton("Delete All…", footer);
    deleteAll->setObjectName("deleteAll");
    // Looks at all stored samples, not at the usable counts shown in the rows.
    deleteAll->setEnabled(!app_.dataset().samples.empty());
    connect(deleteAll, &QPushButton::clicked, this, &TrainingPane::askDeleteAll);
    row->addWidget(deleteAll);
    section->setFooter(footer);
    column->addWidget(section);
    // A confirmation asked for another profile or another layout is no longer what the user is looking at.
    if (confirmDeleteAll_ && (confirmProfile_ != app_.config().activeProfileID || confirmGrid_ != app_.grid()))
        confirmDeleteAll_->reject();
}

void TrainingPane::askDeleteAll() {
    // One confirmation at a time. The QPointer becomes null when the closed box is deleted, and
    // only then can a new one be opened.
    if (confirmDeleteAll_)
        return;
    const auto [box, confirm, cancel] =
        makeConfirmation(this, deleteAllTitle(static_cast<std::int64_t>(app_.dataset().samples.size())),
                         "Pelmix will stop recognising zones until you calibrate again.", "Delete All Taps",
                         QMessageBox::DestructiveRole);
    box->setObjectName("confirmDeleteAll");
    confirm->setObjectName("deleteAllTaps");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered because open() returns at once and the model can change while the box is up. Both
    // rebuildRecorded and the button handler compare against these two values, so they must be set
    // before the box is shown.
    confirmProfile_ = app_.config().activeProfileID;
    confirmGrid_ = app_.grid();
    connect(box, &QMessageBox::buttonClicked, this, [this, box, confirm](QAbstractButton* button) {
        // Only for the profile and layout it was asked about.
        if (button == confirm && confirmProfile_ == app_.config().activeProfileID && confirmGrid_ == app_.grid())
            app_.clearData();
        box->close();
    });
    confirmDeleteAll_ = box;
    box->open();
}

QWidget* makeTrainingPane(const SettingsContext& context) {
    // A context without a clock uses the system animation clock. TrainingPane keeps only a
    // reference, so the clock has to outlive the pane.
    return new TrainingPane(context.app, context.clock ? *context.clock : systemAnimationClock());
}

} // namespace pelmix
