// The training pane's, the report's and the detection pane's decisions, as tables of the values their rows read.
#include "ui/settings/DetectionPaneRules.h"
#include "ui/settings/PaneRules.h"
#include "ui/settings/report/ReportRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelmix {
namespace {

TEST(Snapping, StoresTheNearestMultipleOfTheStepWithHalvesAwayFromZero) {
    struct Case {
        double value, step, stored;
    };
    // Expected values are compared exactly, so the result has to be the rounded count times the
    // step. 0.625 / 0.05 is 12.5, which goes to 13 and gives 0.65; its negative goes to -13. 2.05
    // / 0.1 falls just short of 20.5 as a double and so goes down to 20.
    const std::vector<Case> cases = {
        {0.625, 0.05, 0.65},                                        // the quotient is exactly 12.5
        {2.05, 0.1, 2.0},                                           // the quotient is 20.499999999999996
        {0.95, 0.05, 19 * 0.05},                                    // 0.9500000000000001
        {6.2, 0.5, 6.0},         {0.33, 0.05, 0.35000000000000003}, // 7 × 0.05
        {-0.625, 0.05, -0.65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // No case stores -1, so a setter that was never called shows up as a mismatch.
        double stored = -1;
        // Snapping wraps the setter alone: 0.33 is not a multiple of any step here and still reads
        // back as it is.
        const auto binding = snapped({[] { return 0.33; }, [&](double v) { stored = v; }}, c.step);
        EXPECT_EQ(binding.get(), 0.33) << "reading is unchanged";
        binding.set(c.value);
        EXPECT_EQ(stored, c.stored);
    }
    // A NaN passes through as NaN and does not turn into some multiple of the step.
    EXPECT_TRUE(std::isnan(snappedValue(std::nan(""), 0.1)));
    EXPECT_EQ(snappedValue(0.33, 0), 0.33) << "no step, no division by zero";
}

TEST(TrainingTexts, AccuracyCountsSoftTapsAndSliderValues) {
    EXPECT_EQ(accuracyText(std::nullopt), "Not trained yet");
    // Percentages round to the nearest whole: 87.5 becomes 88, while 87.49 in the next check
    // becomes 87.
    EXPECT_EQ(accuracyText(0.875), "88% of taps land in the right zone");
    EXPECT_EQ(accuracyText(0.8749), "87% of taps land in the right zone");
    // A NaN accuracy reads like a missing one, so no "nan%" can reach the row.
    EXPECT_EQ(accuracyText(std::nan("")), "Not trained yet");
    EXPECT_EQ(recordedText(42, 12), "42 taps, 12 bumps");
    EXPECT_EQ(recordedText(0, 0), "0 taps, 0 bumps");
    EXPECT_EQ(softTapsText(3, 3.5), QString::fromUtf8("3 softer than 3.5 °/s, not used"));
    // With no soft taps there is no text at all, as opposed to an empty one or a count of zero.
    EXPECT_EQ(softTapsText(0, 3.5), std::nullopt);
    // The trailing digit is what floating-point steps leave behind; it must not show in the text.
    EXPECT_EQ(confidenceText(0.6000000000000001), "60%");
    EXPECT_EQ(confidenceText(0.625), "63%");
    EXPECT_EQ(rejectFactorText(2.0), QString::fromUtf8("2.0×"));
    EXPECT_EQ(deleteAllTitle(52), "Delete all 52 recorded taps?");
}

TEST(TrainingTexts, RecordedRowsFollowTheGrid) {
    // Labels count zones from 0 and titles from 1, so "z0" reads "Zone 1". The label for bumps
    // comes last, which makes rows × columns + 1 labels: 5 for 2×2 and 10 for 3×3.
    const auto labels = recordedTapLabels(Grid{2, 2});
    EXPECT_EQ(labels, (std::vector<std::string>{"z0", "z1", "z2", "z3", "noise"}));
    std::vector<QString> titles;
    for (const auto& l : labels)
        titles.push_back(recordedTapTitle(l));
    EXPECT_EQ(titles, (std::vector<QString>{"Zone 1", "Zone 2", "Zone 3", "Zone 4", "Bumps"}));
    EXPECT_EQ(recordedTapLabels(Grid{3, 3}).size(), 10u);
    const auto choices = recogniserChoices();
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(choices[0], (std::pair<QString, std::string>{"Automatic", "auto"}));
    // The divider is an entry with an empty title and takes up an index, so the named recognisers
    // start at 2.
    EXPECT_TRUE(choices[1].first.isEmpty()) << "the divider";
    EXPECT_EQ(choices[2], (std::pair<QString, std::string>{"Logistic regression", "logreg"}));
    EXPECT_EQ(choices[3], (std::pair<QString, std::string>{"Nearest neighbours", "knn"}));
    EXPECT_EQ(choices[4], (std::pair<QString, std::string>{"Nearest centroid", "centroid"}));
}

TEST(ReportTexts, LayoutCellsReadAndColourByTheUnroundedAccuracy) {
    struct Case {
        std::optional<double> a;
        const char* text;
        AccuracyBand band;
    };
    // The pairs around each limit share a text but not a colour: 0.7499 and 0.75 both read 75%,
    // yet the first is red and the second orange; 0.8999 and 0.9 both read 90%, yet only the
    // second is primary. A missing value and a NaN both give a dash in the secondary colour.
    const std::vector<Case> cases = {
        {std::nullopt, "\u2013", AccuracyBand::secondary},
        {0.7499, "75%", AccuracyBand::red},
        {0.75, "75%", AccuracyBand::orange},
        {0.8999, "90%", AccuracyBand::orange},
        {0.9, "90%", AccuracyBand::primary},
        {0.995, "100%", AccuracyBand::primary},
        {0.0, "0%", AccuracyBand::red},
        {std::nan(""), "\u2013", AccuracyBand::secondary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(accuracyCellText(c.a), QString::fromUtf8(c.text));
        EXPECT_EQ(accuracyBand(c.a), c.band);
    }
}

TEST(ReportTexts, ConfusionNamesRowLabelsAndCells) {
    const auto names = confusionNames({"z0", "z1", "z2", "z3", "noise"});
    // Column names are kept short. The row label puts "Zone" before a number and leaves "Bump" as
    // it is.
    EXPECT_EQ(names, (std::vector<QString>{"1", "2", "3", "4", "Bump"}));
    EXPECT_EQ(confusionRowLabel(names, 0), "Zone 1");
    EXPECT_EQ(confusionRowLabel(names, 4), "Bump");
    EXPECT_EQ(confusionRowLabel(names, 5), "") << "a row beyond the names";
    // A label that is neither a zone nor noise is named by its position, counted from 1.
    EXPECT_EQ(confusionNames({"odd"}), (std::vector<QString>{"1"}));

    struct Case {
        const char* name;
        std::vector<std::int64_t> row;
        std::size_t diagonal;
        std::vector<ConfusionCell> cells;
    };
    // A count above zero gets an opacity of 0.6 times its share of the row plus 0.15: 3 of 10
    // gives 0.33, 5 of 10 gives 0.45 and a full row 0.75. A zero count has no text and a faint
    // 0.05, on the diagonal too. The text turns white for the full diagonal cell but not for the
    // half one.
    const std::vector<Case> cases = {
        {"no count", {0, 0, 0}, 0, {{"", true, 0.05, false}, {"", false, 0.05, false}, {"", false, 0.05, false}}},
        {"all on the diagonal",
         {0, 12, 0},
         1,
         {{"", false, 0.05, false}, {"12", true, 0.75, true}, {"", false, 0.05, false}}},
        {"half of ten on the diagonal",
         {5, 3, 2},
         0,
         {{"5", true, 0.45, false}, {"3", false, 0.3 * 0.6 + 0.15, false}, {"2", false, 0.2 * 0.6 + 0.15, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The total is worked out once for the row and serves as the divisor for each of its
        // cells.
        const double t = confusionRowTotal(c.row);
        for (std::size_t j = 0; j < c.row.size(); ++j) {
            const auto cell = confusionCell(c.row[j], t, j == c.diagonal);
            EXPECT_EQ(cell.text, c.cells[j].text);
            EXPECT_EQ(cell.diagonal, c.cells[j].diagonal);
            EXPECT_NEAR(cell.opacity, c.cells[j].opacity, 1e-12);
            EXPECT_EQ(cell.whiteText, c.cells[j].whiteText);
        }
    }
    // The total is 1 for an empty row, so dividing a count by it stays defined.
    EXPECT_EQ(confusionRowTotal({}), 1);
    EXPECT_EQ(confusionRowTotal({-4, 2}), 2) << "a negative count adds nothing";
}

TEST(ReportTexts, ConfusionTableOfAnyShapeHasOneCellPerName) {
    ModelReport report;
    report.labels = {"z0", "z1", "noise"};
    EXPECT_TRUE(confusionTable(report).empty()) << "no matrix";
    // Each row is fitted to the three names: {4} is filled up with zeros, {1, 2, 3, 9, 9} is cut
    // after the third and an empty row becomes all zeros. The number of rows is left alone, so the
    // fourth stays although there is no fourth name.
    report.confusion = std::vector<std::vector<std::int64_t>>{{4}, {1, 2, 3, 9, 9}, {}, {7, 7, 7}};
    const auto table = confusionTable(report);
    EXPECT_EQ(table, (std::vector<std::vector<std::int64_t>>{{4, 0, 0}, {1, 2, 3}, {0, 0, 0}, {7, 7, 7}}));
    report.labels.clear();
    EXPECT_EQ(confusionTable(report)[0].size(), 5u) << "without names, as wide as the widest row";
}

TEST(ReportTexts, LearningAxes) {
    std::vector<QString> labels;
    std::vector<double> values;
    for (const auto& m : learningYMarks()) {
        labels.push_back(m.label);
        values.push_back(m.value);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"0%", "50%", "75%", "90%", "100%"}));
    EXPECT_EQ(values, (std::vector<double>{0, 0.5, 0.75, 0.9, 1}));
    // The NaN point is dropped, so the range below runs from 3 to 8 over the two that remain.
    const auto points = learningPoints({{3, 0.5}, {5, std::nan("")}, {8, 0.9}});
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(learningXRange(points), (std::pair<double, double>{3, 8}));
    // A single point would give a range of no width, so the range reaches one to either side: 4
    // gives 3 to 5.
    EXPECT_EQ(learningXRange({{4, 0.7}}), (std::pair<double, double>{3, 5})) << "one point sits in the middle";
    EXPECT_EQ(learningXInterval({3, 8}), 1);
    // The interval grows with the range to keep the marks few: a span of 39 takes steps of 10, a
    // span of 5 steps of 1. A range without width still gets 1, never 0.
    EXPECT_EQ(learningXInterval({1, 40}), 10);
    EXPECT_EQ(learningXInterval({5, 5}), 1);
}

TEST(DetectionTexts, FiguresUnderTheTrace) {
    SensorStatus s;
    s.rate = 799.6;
    s.noise = 0.123;
    s.threshold = 1.5;
    // The rate is rounded to a whole number, the other two keep two decimals, so 1.5 reads "1.50".
    EXPECT_EQ(sensorFigures(s), (std::vector<QString>{"800 Hz", QString::fromUtf8("Noise 0.12 °/s"),
                                                      QString::fromUtf8("Trigger 1.50 °/s")}));
    // The lid's figure is added at the end once there is an angle; without one the list stops at
    // the three above.
    s.lid = 112;
    EXPECT_EQ(sensorFigures(s).back(), QString::fromUtf8("Lid 112°"));
    EXPECT_TRUE(tapStrengthDescription(3.5).startsWith(QString::fromUtf8("Softer taps than 3.5 °/s are not")));
}

TEST(DetectionTexts, SliderRowsStoreTheirStepAndShowTheirFormat) {
    struct Case {
        const char* name;
        double lo, hi, step, moved, stored;
        const char* text;
    };
    // The moved values lie off the step on purpose. 3.46 / 0.1 is about 34.6, goes to 35 and
    // stores 3.5; 0.49 / 0.05 is about 9.8, goes to 10 and stores 0.5.
    const std::vector<Case> cases = {
        {"minTapStrength", 0.5, 10, 0.1, 3.46, 3.5, "3.5 °/s"}, {"k", 2, 15, 0.5, 6.2, 6.0, "6.0× noise"},
        {"minThreshold", 0.2, 20, 0.1, 1.04, 1.0, "1.0 °/s"},   {"refractory", 0.15, 1, 0.05, 0.49, 0.5, "0.50 s"},
        {"gateSeconds", 0, 1, 0.05, 0.31, 0.3, "0.30 s"},
    };
    // The tap strength slider is not part of detectorSliders() and goes first, in the order of the
    // cases, because slider and case are paired by index. Keeping addresses relies on
    // detectorSliders() returning storage that outlasts the loop.
    std::vector<const SliderSpec*> specs{&minTapStrengthSlider()};
    for (const auto& s : detectorSliders())
        specs.push_back(&s);
    // This has to stop the test on a mismatch, as the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(specs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& spec = *specs[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(spec.name, c.name);
        EXPECT_EQ(spec.lo, c.lo);
        EXPECT_EQ(spec.hi, c.hi);
        EXPECT_EQ(spec.step, c.step);
        AppConfig config;
        spec.write(config, snappedValue(c.moved, spec.step));
        // Reading through the same slider shows that read and write mean the same setting; a fresh
        // config in each round keeps the cases apart.
        EXPECT_NEAR(spec.read(config), c.stored, 1e-12);
        EXPECT_EQ(spec.text(spec.read(config)), QString::fromUtf8(c.text));
    }
    // Index 2 here is "refractory", the fourth case above, since this list lacks the tap strength
    // slider. The text formats what is stored and does not snap it again.
    EXPECT_EQ(detectorSliders()[2].text(0.33), "0.33 s") << "a value off the step shows as stored";
}

TEST(DetectionTexts, RecordRowsPerOutcome) {
    struct Case {
        TapRecord::Outcome outcome;
        std::optional<std::string> label;
        std::optional<double> confidence;
        std::string detail;
        const char* title;
        std::optional<QString> shownConfidence;
    };
    // A zone's label puts "Zone N · " before the detail, counted from 1. No label, or the one for
    // bumps, leaves the detail alone. The confidence follows its own value and not the outcome:
    // the acted, rejected and guarded records have one and show it as a rounded percentage.
    const std::vector<Case> cases = {
        {TapRecord::Outcome::acted, "z1", 0.875, "Play / Pause", "Zone 2 · Play / Pause", "88%"},
        {TapRecord::Outcome::rejected, "z0", 0.4, "Not sure which zone", "Zone 1 · Not sure which zone", "40%"},
        {TapRecord::Outcome::ignored, std::nullopt, std::nullopt, "Typing", "Typing", std::nullopt},
        {TapRecord::Outcome::recorded, "noise", std::nullopt, "Bump recorded", "Bump recorded", std::nullopt},
        {TapRecord::Outcome::guarded, "z3", 0.995, "Privacy Guard on", "Zone 4 · Privacy Guard on", "100%"},
        {TapRecord::Outcome::untrained, std::nullopt, std::nullopt, "Not trained yet", "Not trained yet", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        TapRecord r;
        r.outcome = c.outcome;
        r.label = c.label;
        r.confidence = c.confidence;
        r.detail = c.detail;
        r.date = 1.8e9;
        EXPECT_EQ(recordTitle(r), QString::fromUtf8(c.title));
        EXPECT_EQ(recordConfidence(r), c.shownConfidence);
        // Only the presence of a time is checked here, not its wording.
        EXPECT_FALSE(recordTime(r).isEmpty());
    }
    TapRecord odd;
    // An infinite date cannot be turned into a time, so the text has to come back empty.
    odd.date = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(recordTime(odd).isEmpty());
}

} // namespace
} // namespace pelmix
