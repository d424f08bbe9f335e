// The training and detection panes against a real model: what they read for each state, that a user's move writes
// once, that opening them writes nothing, and that the delete-all confirmation acts only on the profile it was
// asked for. Pictures of each state go to ui-grabs/.
#include "ui/settings/TrainingPane.h"
#include "ui/settings/DetectionPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/PaneSlider.h"
#include "ui/settings/report/ReportViews.h"

#include "tests/ui/Grabs.h"
#include "tests/ui/SettingsRig.h"
#include "bench/SyntheticTaps.h"
#include "ui/common/Colors.h"
#include "ui/common/TextStyles.h"
#include "ui/common/MotionTrace.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <fstream>
#include <set>
#include <sstream>

namespace pelmix {
namespace {

using test::child;
using test::labelText;

// Shared set-up for the pane tests. A test saves its dataset and configuration through store(),
// then calls makeModel(), which picks them up, and builds the panes on that model last. A file
// saved after makeModel() would come too late for the counts and settings the tests expect the
// panes to read.
class PanesTest : public test::SettingsRig {
protected:
    std::filesystem::path data() const { return dir.path() / "data"; }
    // Builds a new Store on the same directory at each call, so a test shares files with the model
    // but no state in memory. The clock is a constant, which keeps the time of the run out of what
    // is saved.
    Store store() const {
        return Store(data(), [] { return std::time_t(1800000000); });
    }
    // Returns the raw text of config.json, so that even a change of formatting or of the last
    // digit of a number shows up in a comparison. A file that can't be opened gives an empty
    // string.
    std::string configText() const {
        std::ifstream in(data() / "config.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // 45 zone taps (3 of them softer than 3.5 °/s) and 12 bumps, 57 samples on 2×2, tap strength set by hand.
    void writeCounted() {
        // The arguments give 12 taps for each of the 4 zones and 12 bumps, 60 samples in zone
        // order: z0 at 0 to 11, z1 at 12 to 23, z2 at 24 to 35, z3 at 36 to 47, then the bumps.
        Dataset d = synthetic::dataset(Grid{2, 2}, 12, 12);
        // The end index is exclusive: samples 45, 46 and 47 go, all from z3, which keeps 9. That
        // leaves 45 zone taps and 57 samples.
        d.samples.erase(45, 48);
        // The three indices fall in z0, z1 and z3. With a strength of 2.0 against the minimum of
        // 3.5 the usable counts become 11, 11, 12 and 8. Indices above 44 would point at bumps
        // after the erase.
        for (int i : {0, 13, 40})
            d.samples.edit(std::size_t(i)).peakG = 2.0;
        store().save(d);
        AppConfig config;
        // With automatic strength left on, the 3.5 below would not be the limit in force and the
        // soft taps could be counted differently.
        config.autoTapStrength = false;
        config.minTapStrength = 3.5;
        store().save(config);
    }
    // Settles first, so that the panes have replaced their widgets, and then delivers the pending
    // deletions. A widget handed to deleteLater() is still found by findChild() until then, which
    // would upset the checks that something is gone or is there once.
    void settleAll() {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Needs makeModel() to have run, as the model is dereferenced here. The caller owns the pane
    // and drops it at the end of the test, before the fixture takes the model down.
    std::unique_ptr<TrainingPane> training() { return std::make_unique<TrainingPane>(*model, animationClock); }
};

// Nothing is saved before makeModel(), so the model starts with an empty dataset and the pane has
// to cope with zeros everywhere.
TEST_F(PanesTest, UntrainedPaneShowsNothingLearnedAndDisablesDeletions) {
    makeModel();
    auto pane = training();
    EXPECT_EQ(labelText(pane.get(), "accuracy"), "Not trained yet");
    EXPECT_EQ(labelText(pane.get(), "recorded"), "0 taps, 0 bumps");
    // isHidden() tells whether the label itself was hidden. isVisible() would be false here in any
    // case, because the pane has not been shown.
    EXPECT_TRUE(child<QLabel>(pane.get(), "softTaps")->isHidden());
    for (const char* label : {"z0", "z1", "z2", "z3", "noise"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(labelText(pane.get(), (std::string("count_") + label).c_str()), "0");
        EXPECT_FALSE(child<QToolButton>(pane.get(), (std::string("delete_") + label).c_str())->isEnabled());
    }
    EXPECT_FALSE(child<QPushButton>(pane.get(), "deleteAll")->isEnabled());
    // The empty state and the report sections exclude each other: without a report the first is
    // there and the widgets of the second are not even created.
    EXPECT_NE(pane->findChild<QWidget*>("emptyState"), nullptr);
    EXPECT_EQ(pane->findChild<QWidget*>("reliabilityByZone"), nullptr);
    test::saveGrab(*pane, "training-untrained", {720, 900});

    // "Calibrate…" of the empty state is in the prominent style: filled with the accent colour.
    auto* calibrate = child<QPushButton>(pane.get(), "emptyCalibrate");
    EXPECT_TRUE(calibrate->isEnabled());
    const QImage button = calibrate->grab().toImage();
    // The sample is taken in the middle of the width but just 4 pixels below the top edge, to hit
    // the fill and miss the caption. Coordinates and width are both those of the grabbed image, so
    // they agree on a scaled display.
    const QColor fill = button.pixelColor(button.width() / 2, 4);
    const QColor accent = fillUnderWhiteText(accentColor(calibrate->palette()));
    // The differences of the three channels are added up and may reach 6, for instance 2 in each,
    // which leaves room for rounding while painting but not for the plain button colour.
    EXPECT_LE(std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green()) +
                  std::abs(fill.blue() - accent.blue()),
              6)
        << fill.name().toStdString() << " is not the accent " << accent.name().toStdString();
}

TEST_F(PanesTest, CountsSoftTapsAndUsableCountsPerZone) {
    writeCounted();
    makeModel();
    auto pane = training();
    // The headline leaves out the soft taps: 45 zone taps less 3 give 42. Bumps are not held to
    // the minimum strength, so all 12 count.
    EXPECT_EQ(labelText(pane.get(), "recorded"), "42 taps, 12 bumps");
    EXPECT_EQ(labelText(pane.get(), "softTaps"), QString::fromUtf8("3 softer than 3.5 °/s, not used"));
    EXPECT_EQ(labelText(pane.get(), "count_z0"), "11");
    // z3 started with 12, lost 3 to the erase and has one soft tap at index 40, hence 8.
    EXPECT_EQ(labelText(pane.get(), "count_z3"), "8") << "three of z3's taps were taken out";
    EXPECT_EQ(labelText(pane.get(), "count_noise"), "12");

    // One zone's trash deletes that zone's taps at once.
    QTest::mouseClick(child<QToolButton>(pane.get(), "delete_z1"), Qt::LeftButton);
    // The counts are rebuilt after the model reports the change, so the labels are read after
    // settling. No question is asked here, unlike for the deletion of everything.
    settleAll();
    EXPECT_EQ(model->count("z1"), 0);
    // The model counts what is recorded, soft taps included, so z0 has 12 here while its label in
    // the pane reads 11.
    EXPECT_EQ(model->count("z0"), 12);
    EXPECT_EQ(labelText(pane.get(), "count_z1"), "0");
    EXPECT_FALSE(child<QToolButton>(pane.get(), "delete_z1")->isEnabled());
}

TEST_F(PanesTest, OpeningEitherPaneWritesNothingAndAValueOffTheStepStaysAsStored) {
    AppConfig config;
    // 0.33 lies between two steps of the slider and 0.6000000000000001 carries a rounding tail. A
    // pane that wrote back the position of its slider on opening would alter both.
    config.detector.gateSeconds = 0.33;
    config.minConfidence = 0.6000000000000001;
    config.rejectFactor = 2.0;
    config.modelChoice = "knn";
    store().save(config);
    makeModel();
    // Anything the model itself writes after starting has to be on disk before the text is taken
    // as the baseline, or it would be blamed on the panes.
    settleAll();
    const std::string before = configText();
    // The signal count and the file text complement each other: the spy catches a write that
    // stores the same text again, the text catches a change that was not announced.
    QSignalSpy spy(model.get(), &AppModel::configChanged);
    auto pane = training();
    DetectionPane detection(*model, scheduler);
    settleAll();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(configText(), before);
    // Compared exactly on purpose: opening the pane must leave the stored number itself alone, not
    // merely something close to it.
    EXPECT_EQ(model->config().detector.gateSeconds, 0.33);
    // The label shows the stored value, not the step nearest to it, although the handle of the
    // slider can stand just on a step.
    EXPECT_EQ(child<SnappedSlider>(&detection, "gateSeconds")->valueLabel()->text(), "0.33 s");
    EXPECT_EQ(child<SnappedSlider>(pane.get(), "minConfidence")->valueLabel()->text(), "60%");
    EXPECT_EQ(child<SnappedSlider>(pane.get(), "rejectFactor")->valueLabel()->text(), QString::fromUtf8("2.0×"));
    EXPECT_EQ(child<QComboBox>(pane.get(), "recogniser")->currentText(), "Nearest neighbours");

    // The first move stores a multiple of the step, once.
    auto* gate = child<SnappedSlider>(&detection, "gateSeconds");
    // Changing the slider's value emits the same signal as a drag. positionOf() turns seconds into
    // a slider position, and 0.41 lands on the step for 0.40.
    gate->slider()->setValue(gate->positionOf(0.41));
    // One move gives one signal. A pane that answered the model's change by setting its slider and
    // storing again would push this to 2 or more.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NEAR(model->config().detector.gateSeconds, 0.4, 1e-12);
    EXPECT_EQ(gate->valueLabel()->text(), "0.40 s");
    auto* confidence = child<SnappedSlider>(pane.get(), "minConfidence");
    // 0.625 is halfway between 0.60 and 0.65 and goes to the upper one.
    confidence->slider()->setValue(confidence->positionOf(0.625));
    EXPECT_EQ(spy.count(), 2);
    // An exact comparison, stricter than the one for the gate: the stored number must be the very
    // double that 0.65 denotes, without a tail like the one the test began with.
    EXPECT_EQ(model->config().minConfidence, 0.65);
    EXPECT_EQ(confidence->valueLabel()->text(), "65%");
    // The recogniser picker writes the chosen kind's name.
    auto* picker = child<QComboBox>(pane.get(), "recogniser");
    // QComboBox emits activated() for a choice by the user but not for setCurrentIndex(), so the
    // signal is sent by hand. The count of 3 below shows that the two steps together stored once.
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(model->config().modelChoice, "auto");
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(PanesTest, DeleteAllAsksWithTheWholeCountAndActsOnlyForItsProfile) {
    writeCounted();
    makeModel();
    auto pane = training();
    QTest::mouseClick(child<QPushButton>(pane.get(), "deleteAll"), Qt::LeftButton);
    ASSERT_NE(pane->confirmation(), nullptr);
    // The question counts everything that would go: 45 zone taps, the 3 soft ones among them, and
    // 12 bumps make 57, not the 42 of the headline.
    EXPECT_EQ(pane->confirmation()->text(), "Delete all 57 recorded taps?");
    EXPECT_EQ(pane->confirmation()->informativeText(), "Pelmix will stop recognising zones until you calibrate again.");

    // Another profile becomes active while the question is open: it closes as cancelled.
    const auto other = model->addProfile("Sofa", "sofa", false);
    ASSERT_TRUE(other);
    // Closing the question and deleting its box happen through events, so the pointer is read
    // after both have been handled.
    settleAll();
    EXPECT_EQ(pane->confirmation(), nullptr);
    // dataset() belongs to the active profile. The first profile must be active again before its
    // samples can be counted.
    model->switchProfile(std::string(Profile::defaultID));
    settleAll();
    EXPECT_EQ(model->dataset().samples.size(), 57u) << "nothing of the asking profile was deleted";

    // Asked and confirmed for the same profile, everything goes.
    QTest::mouseClick(child<QPushButton>(pane.get(), "deleteAll"), Qt::LeftButton);
    ASSERT_NE(pane->confirmation(), nullptr);
    // The button is looked up by its object name inside the box, since a click on the default or
    // the cancel button would close the question as well and prove nothing.
    auto* confirm = pane->confirmation()->findChild<QPushButton*>("deleteAllTaps");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    settleAll();
    // Bumps are deleted too, unlike at a change of layout, which keeps them.
    EXPECT_TRUE(model->dataset().samples.empty());
    EXPECT_EQ(labelText(pane.get(), "recorded"), "0 taps, 0 bumps");
    EXPECT_NE(pane->findChild<QWidget*>("emptyState"), nullptr);
}

TEST_F(PanesTest, TrainedPaneShowsEveryReportSectionAndSpinsWhileRetraining) {
    // 8 taps in each of 4 zones and 8 bumps, 40 samples, are enough here for training to yield a
    // report.
    store().save(synthetic::dataset(Grid{2, 2}, 8, 8));
    makeModel();
    model->retrain();
    settleAll();
    // Stops the test when training gave no report, as everything below looks for its sections.
    ASSERT_TRUE(model->report());
    auto pane = training();
    // The percentage depends on the trained models, so the fixed part of the sentence is checked
    // and not the number.
    EXPECT_TRUE(labelText(pane.get(), "accuracy").endsWith("% of taps land in the right zone"));
    for (const char* section : {"reliabilityByZone", "reliabilityByLayout", "whereTapsGo", "tapsNeeded"})
        EXPECT_NE(pane->findChild<QWidget*>(section), nullptr) << section;
    // Of the kinds compared in the report, one carries the mark of the recogniser in use. A second
    // mark would mean an old table was left in the pane.
    EXPECT_EQ(pane->findChildren<QLabel*>("inUse").size(), 1);
    test::saveGrab(*pane, "training-trained", {720, 1900});

    // The checks on "learning" use isVisible(), which is true only when the widget and all its
    // parents are shown, so the pane has to be on screen first.
    pane->show();
    model->retrain();
    // Training started by retrain() has not ended when the call returns. The checks up to the next
    // settleAll() see the state in between, so nothing that handles events may be put among them.
    EXPECT_TRUE(model->isTraining());
    EXPECT_FALSE(child<QPushButton>(pane.get(), "retrain")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(pane.get(), "calibrate")->isEnabled());
    EXPECT_TRUE(child<QWidget>(pane.get(), "learning")->isVisible());
    EXPECT_NE(pane->findChild<QWidget*>("reliabilityByZone"), nullptr) << "the old report stays meanwhile";
    settleAll();
    EXPECT_TRUE(child<QPushButton>(pane.get(), "retrain")->isEnabled());
    EXPECT_FALSE(child<QWidget>(pane.get(), "learning")->isVisible());
}

// A report full of edge cases: 0.7499 just below and 0.75 exactly on a colour limit, a kind with
// no score for one layout, a score that is not a number, and a learning curve of a single point.
ModelReport oddReport() {
    ModelReport r;
    r.sampleCount = 3;
    r.grid = Grid{1, 2};
    r.labels = {"z0", "z1", "noise"};
    r.layouts = {"Full grid", "Halves"};
    r.scores = {{ModelKind::logreg, {{"Full grid", 0.7499}, {"Halves", 0.9}}},
                {ModelKind::knn, {{"Full grid", 0.75}}},
                {ModelKind::centroid, {{"Full grid", std::nan("")}}}};
    r.learning = {{4, 0.8}};
    return r;
}

// The learning curve as a person reads it: every label in the caption style of the accuracy labels, every point
// drawn whole (also the first and the last, at the ends of the taps axis, and one at 100%, the top of the scale),
// and room between "90%" and "100%".
TEST_F(PanesTest, TheLearningChartDrawsEveryPointWholeInCaptionTextWithRoomBetweenTheLabels) {
    ModelReport report = oddReport();
    // The line joins the dots through their middle row, or rises to the one at the top of the scale and falls
    // from it alike.
    report.learning = {{3, 0.8}, {6, 0.8}, {9, 1.0}, {12, 0.8}};
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    // The layout hands the chart to the holder as its parent, so it is destroyed together with the
    // holder.
    column->addWidget(learningChart(report));
    holder.resize(620, 200);
    // Until the holder is shown and its events are handled, the chart has no final size and the
    // positions worked out below would belong to another geometry.
    holder.show();
    QApplication::processEvents();
    auto* view = dynamic_cast<LearningChartView*>(holder.findChild<QChartView*>("learningChart"));
    ASSERT_NE(view, nullptr);
    QChart* chart = view->chart();
    // value(0) gives null for an empty list and the cast gives null for another type of axis, so
    // the one assertion covers both.
    auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    const QFont caption = styledFont(TextStyle::caption);
    EXPECT_EQ(x->labelsFont(), caption) << "the taps' labels";
    EXPECT_EQ(x->titleFont(), caption) << "\"Taps per zone\"";

    // Each point's dot has as many accent pixels left of its centre as right of it, above the line.
    const QImage image = view->grab().toImage();
    test::saveImage(image, "training-learning-chart");
    const QColor accent = accentColor(view->palette());
    // Counts the accent-coloured pixels in a box given in the view's coordinates, both edges
    // included. Each point is scaled by the pixel ratio, so a 3 by 2 box takes 6 samples on any
    // display. A colour counts when its channel differences add up to less than 60, which lets
    // softened edges through.
    auto accentIn = [&](QRect box) {
        int count = 0;
        for (int yy = box.top(); yy <= box.bottom(); ++yy)
            for (int xx = box.left(); xx <= box.right(); ++xx) {
                const QColor c = image.pixelColor(QPoint(xx, yy) * image.devicePixelRatio());
                count += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                             std::abs(c.blue() - accent.blue()) <
                         60;
            }
        return count;
    };
    for (const auto& p : report.learning) {
        SCOPED_TRACE(p.n);
        // Goes from the data value to the chart, from there to the scene and then to the view,
        // whose coordinates accentIn() expects. The series is passed because the mapping depends
        // on the axes it is attached to.
        const QPointF scene = chart->mapToScene(chart->mapToPosition(QPointF(double(p.n), p.accuracy),
                                                                     chart->series().front()));
        const QPoint at = view->mapFromScene(scene);
        // The boxes cover the columns 3 to 1 left of the centre and 1 to 3 right of it, in the
        // rows 3 and 2 above it. The centre column is left out, which makes them mirror images. A
        // dot cut off at the start of the axis would give 0 on the left, one cut off at its end 0
        // on the right.
        const int left = accentIn(QRect(at.x() - 3, at.y() - 3, 3, 2));
        const int right = accentIn(QRect(at.x() + 1, at.y() - 3, 3, 2));
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
        EXPECT_LE(std::abs(left - right), 2) << "left " << left << ", right " << right;
        // Looks at three pixels in the highest row of the dot. For the point at 100% this is the
        // part that would be missing if the plot area clipped it.
        EXPECT_GT(accentIn(QRect(at.x() - 1, at.y() - 3, 3, 1)), 0) << "the top of the dot";
    }

    // Labels a line apart at least: the glyphs of one do not touch those of the next.
    const auto labels = view->accuracyLabels();
    ASSERT_EQ(labels.size(), 5u);
    const QFontMetricsF metrics(caption);
    for (std::size_t i = 1; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].text.toStdString());
        // The labels run from 0% upwards while y grows downwards, so the earlier centre has the
        // larger y. A wrong order would give a negative distance and fail too. "90%" and "100%"
        // are the closest pair of the scale.
        EXPECT_GE(labels[i - 1].rect.center().y() - labels[i].rect.center().y(), metrics.lineSpacing() + 1);
        EXPECT_TRUE(QRectF(view->rect()).contains(labels[i].rect));
    }
}

TEST_F(PanesTest, ReportOfOddShapesShowsItsSectionsWithoutCrashing) {
    makeModel();
    // An absent matrix and an empty one are different inputs: std::nullopt drops the section, an
    // empty vector keeps it. That is why the field is an optional around the vector.
    struct Case {
        const char* name;
        std::optional<std::vector<std::vector<std::int64_t>>> confusion;
        std::vector<LearningPoint> learning;
        bool whereTapsGo, tapsNeeded;
    };
    const std::vector<Case> cases = {
        {"one point, no matrix", std::nullopt, {{4, 0.8}}, false, true},
        {"short and long rows", std::vector<std::vector<std::int64_t>>{{3}, {0, 5, 1, 9}, {}, {2, 2}}, {}, true, false},
        {"only non-finite learning", std::vector<std::vector<std::int64_t>>{}, {{3, std::nan("")}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a fresh report in each round, so a matrix or curve set for one case can't
        // leak into the next.
        ModelReport report = oddReport();
        report.confusion = c.confusion;
        report.learning = c.learning;
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        addReportSections(column,
                          {report, Grid{1, 2}, [](int) { return ZoneAction{}; }, ModelKind::knn, animationClock});
        EXPECT_EQ(holder.findChild<QWidget*>("whereTapsGo") != nullptr, c.whereTapsGo);
        EXPECT_EQ(holder.findChild<QWidget*>("tapsNeeded") != nullptr, c.tapsNeeded);
        // 0.7499 rounds up to 75% in the text, though it is still below 0.75 when the colour is
        // chosen.
        EXPECT_EQ(labelText(&holder, "cell_logreg_0"), "75%");
        EXPECT_EQ(labelText(&holder, "cell_logreg_1"), "90%");
        // knn has no score for the second layout and centroid has one that is not a number. Both
        // show an en dash, so neither can be mistaken for 0%.
        EXPECT_EQ(labelText(&holder, "cell_knn_1"), QString::fromUtf8("\u2013"));
        EXPECT_EQ(labelText(&holder, "cell_centroid_0"), QString::fromUtf8("\u2013"));
        EXPECT_EQ(holder.findChildren<QLabel*>("inUse").size(), 1);
        if (c.tapsNeeded) {
            auto* chart = child<QChartView>(&holder, "learningChart");
            auto* y = qobject_cast<QCategoryAxis*>(chart->chart()->axes(Qt::Vertical).value(0));
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(y->categoriesLabels(), (QStringList{"0%", "50%", "75%", "90%", "100%"}));
            EXPECT_EQ(y->min(), 0);
            EXPECT_EQ(y->max(), 1);
            auto* x = qobject_cast<QValueAxis*>(chart->chart()->axes(Qt::Horizontal).value(0));
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->titleText(), "Taps per zone");
            // A single point at 4 would make an axis of zero width. It is widened by one on either
            // side, to 3 and 5.
            EXPECT_EQ(x->min(), 3);
            EXPECT_EQ(x->max(), 5);
            // Every mark's label stands inside the chart, none over another, and each is painted.
            holder.resize(720, 900);
            holder.show();
            QApplication::processEvents();
            auto* view = dynamic_cast<LearningChartView*>(chart);
            ASSERT_NE(view, nullptr);
            const auto labels = view->accuracyLabels();
            QStringList texts;
            for (const auto& l : labels)
                texts << l.text;
            EXPECT_EQ(texts, (QStringList{"0%", "50%", "75%", "90%", "100%"}));
            const QImage image = view->grab().toImage();
            for (std::size_t i = 0; i < labels.size(); ++i) {
                SCOPED_TRACE(labels[i].text.toStdString());
                EXPECT_TRUE(QRectF(view->rect()).contains(labels[i].rect));
                for (std::size_t j = i + 1; j < labels.size(); ++j)
                    EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect)) << labels[j].text.toStdString();
                // An area of plain background holds one colour. More than two are expected once
                // text is there, since the softened edges of the glyphs add shades in between.
                std::set<QRgb> colours;
                // The rectangle is rounded outwards to whole pixels and then cut to the view, so
                // that no pixel outside the image is read.
                const QRect box = labels[i].rect.toAlignedRect().intersected(view->rect());
                for (int yy = box.top(); yy <= box.bottom(); ++yy)
                    for (int xx = box.left(); xx <= box.right(); ++xx)
                        colours.insert(image.pixel(QPoint(xx, yy) * image.devicePixelRatio()));
                EXPECT_GT(colours.size(), 2u) << "the label's text is drawn";
            }
            test::saveGrab(holder, "training-report-one-point", {720, 900});
        }
        // Picks the case with uneven rows. The empty matrix also shows the section but has no
        // cells to look at.
        if (c.whereTapsGo && c.confusion && !c.confusion->empty()) {
            EXPECT_EQ(labelText(&holder, "cell_1_1"), "5");
            // Row 1 holds {0, 5, 1, 9} but there are three labels, so the 9 in column 3 has no
            // heading and is not drawn. Row 0 is just {3}, so its column 2 counts as zero and its
            // text stays empty.
            EXPECT_EQ(holder.findChild<QLabel*>("cell_1_3"), nullptr) << "no column beyond the names";
            EXPECT_EQ(labelText(&holder, "cell_0_2"), "") << "a short row draws zeros";
            test::saveGrab(holder, "training-report-odd-matrix", {720, 900});
        }
    }
}

// The colour a label paints its text with: its palette's colour for the role it paints with.
QColor paints(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(name);
    // A missing label gives an invalid colour instead of a crash. The foreground role is asked for
    // because a label can paint with another role than WindowText.
    return label ? label->palette().color(label->foregroundRole()) : QColor();
}

TEST_F(PanesTest, TextsInsideTheBoxesPaintInTheirOwnColours) {
    writeCounted();
    makeModel();
    ModelReport report = oddReport();
    report.confusion = std::vector<std::vector<std::int64_t>>{{3, 1}, {0, 4}};
    // Puts the report in place directly, without training, so that the scores, and with them the
    // colours, are known exactly.
    model->training().setResult(report, std::nullopt, ModelKind::knn);
    auto event = model->replayEvent(zoneLabel(0));
    ASSERT_TRUE(event);
    // Gives the detection pane one recent tap. Without it there would be no row and no "time"
    // label to check.
    model->handle(*event);
    settleAll();
    auto pane = training();
    DetectionPane detection(*model, scheduler);
    const QPalette palette = pane->palette();
    const QColor primary = palette.color(QPalette::WindowText);
    QColor secondary = primary, tertiary = primary;
    // Secondary and tertiary texts are the window's text colour at 55% and 30% opacity, so they
    // follow a light or a dark palette by themselves.
    secondary.setAlphaF(0.55f);
    tertiary.setAlphaF(0.3f);
    const QColor red = namedColor(NamedColor::red, isDark(palette));
    const QColor orange = namedColor(NamedColor::orange, isDark(palette));
    struct Case {
        QWidget* root;
        const char* label;
        QColor colour;
    };
    // The limits are tested at their edges: 0.7499 is red although it reads 75%, 0.75 is already
    // orange and 0.9 already has the plain text colour.
    const std::vector<Case> cases = {
        {pane.get(), "softTaps", secondary},    {pane.get(), "count_z0", secondary},
        {pane.get(), "inUse", secondary},       {pane.get(), "cell_logreg_0", red}, // 0.7499
        {pane.get(), "cell_knn_0", orange},                                         // 0.75
        {pane.get(), "cell_logreg_1", primary},                                     // 0.9
        {pane.get(), "cell_knn_1", secondary},                                      // no entry
        {pane.get(), "rowSubtitle", secondary}, {pane.get(), "sectionFooter", secondary},
        {&detection, "time", tertiary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.root->findChild<QLabel*>(c.label), nullptr);
        // Compared as text with 8 bits per channel, opacity included. QColor keeps 16 bits per
        // channel, so comparing the objects could fail over a difference that can't be seen.
        EXPECT_EQ(paints(c.root, c.label).name(QColor::HexArgb), c.colour.name(QColor::HexArgb));
    }
    test::saveGrab(*pane, "training-report-colours", {720, 1700});
}

TEST_F(PanesTest, DetectionPaneFiguresStrengthSwitchAndRecentTaps) {
    store().save(synthetic::dataset(Grid{2, 2}, 3, 0));
    makeModel();
    DetectionPane pane(*model, scheduler);
    EXPECT_NE(pane.findChild<QLabel*>("noTaps"), nullptr);
    EXPECT_EQ(pane.findChild<QWidget*>("waveform"), nullptr);
    test::saveGrab(pane, "detection-no-taps", {760, 1100});

    SensorStatus status;
    status.rate = 800.2;
    status.noise = 0.25;
    status.threshold = 1.5;
    setStatus(status);
    EXPECT_EQ(labelText(&pane, "rate"), "800 Hz");
    // No lid angle has been reported yet, so the label is hidden rather than showing a made-up
    // angle.
    EXPECT_TRUE(child<QLabel>(&pane, "lid")->isHidden());
    status.lid = 112;
    setStatus(status);
    EXPECT_EQ(labelText(&pane, "lid"), QString::fromUtf8("Lid 112°"));
    EXPECT_FALSE(child<QLabel>(&pane, "lid")->isHidden());

    // Learning the strength hides the hand-set row; the description tells the floor in force.
    auto* minimum = child<SnappedSlider>(&pane, "minTapStrength");
    auto* automatic = child<QAbstractButton>(&pane, "autoTapStrength");
    EXPECT_TRUE(automatic->isChecked());
    // The slider's parent is the whole row, caption included, and that is what gets hidden.
    EXPECT_TRUE(minimum->parentWidget()->isHidden());
    QSignalSpy spy(model.get(), &AppModel::configChanged);
    QTest::mouseClick(automatic, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(model->config().autoTapStrength);
    EXPECT_FALSE(minimum->parentWidget()->isHidden());
    EXPECT_TRUE(labelText(&pane, "autoTapStrengthText").startsWith(QString::fromUtf8("Softer taps than 3.5 °/s")));

    // 12 taps going round the four zones, three for each, which is more than the pane lists.
    for (int i = 0; i < 12; ++i) {
        auto event = model->replayEvent(zoneLabel(i % 4));
        ASSERT_TRUE(event);
        model->handle(*event);
    }
    settleAll();
    ASSERT_EQ(model->recent().size(), 12u);
    EXPECT_NE(pane.findChild<QWidget*>("waveform"), nullptr);
    EXPECT_EQ(pane.findChild<QLabel*>("noTaps"), nullptr);
    // Looks up a row for each record by its id. The model keeps all 12, the pane has rows for 8 of
    // them, so the older lookups come back null and add nothing.
    int rows = 0;
    for (const auto& record : model->recent())
        rows += pane.findChild<QWidget*>(QStringLiteral("record_%1").arg(record.id)) != nullptr;
    EXPECT_EQ(rows, 8);
    test::saveGrab(pane, "detection-taps", {760, 1400});
}

TEST_F(PanesTest, PanesComeFromTheSettingsWindowsMakers) {
    makeModel();
    // The maker returns a plain pointer without a parent, so the test takes ownership of it.
    std::unique_ptr<QWidget> t(makePane(SettingsPane::training, context()));
    std::unique_ptr<QWidget> d(makePane(SettingsPane::detection, context()));
    EXPECT_EQ(t->objectName(), "trainingPane");
    EXPECT_EQ(d->objectName(), "detectionPane");
    d->show();
    // The cast is unchecked and relies on the maker for the detection pane building a
    // DetectionPane.
    EXPECT_TRUE(static_cast<DetectionPane*>(d.get())->trace()->isRunning());
    d->hide();
    EXPECT_FALSE(static_cast<DetectionPane*>(d.get())->trace()->isRunning()) << "leaving the pane stops the trace";
}

} // namespace
} // namespace pelmix
