/*
 * Checks the calibration texts and the numbers behind their drawing by calling plain functions,
 * without a window, an event loop or a clock. Most cases go through tables or runs of calls at the
 * edges of a rule: the first and last zone, an exact limit, a missing value, a NaN. Inputs count
 * zones from 0, while the expected texts count them from 1. The cases share no state, so they can
 * run in any order; the result texts take their input from one small report builder.
 */
#include "ui/calibration/CalibrationText.h"
#include "engine/recogniser/Layouts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

// Along each axis the dot sits 0.2 of a cell in from an outer screen edge, and the top row is
// moved down 30 points more. Zone 5 of 2×3 is column 2, row 1: x = 2.8 × 400 = 1120 and y = 1.8 ×
// 300 = 540. In a 1×1 grid the dot lands at 80, 0.2 × 300 + 30 = 90.
TEST(CalibrationText, TheDotSitsInFromTheScreenEdges) {
    struct Case {
        Grid grid;
        std::int64_t zone;
        double x, y; // in cell widths and heights, plus the 30 points of the top row
        double extraY;
    };
    const std::vector<Case> cases = {
        {{2, 3}, 0, 0.2, 0.2, 30}, {{2, 3}, 5, 2.8, 1.8, 0}, {{2, 3}, 1, 1.5, 0.2, 30}, {{3, 3}, 4, 1.5, 1.36, 0},
        {{3, 3}, 7, 1.5, 2.8, 0},  {{2, 2}, 3, 1.8, 1.8, 0}, {{1, 1}, 0, 0.2, 0.2, 30}, // one column and one row: the
                                                                                        // left and top rules win
    };
    // Width and height differ, so a mix-up of the two axes shows up in the expected points.
    const QSizeF cell(400, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 zone %2").arg(QString::fromStdString(c.grid.title())).arg(c.zone).toStdString());
        const auto centre = dotCentre(c.grid, c.zone, cell);
        ASSERT_TRUE(centre);
        EXPECT_NEAR(centre->x(), c.x * 400, 1e-9);
        EXPECT_NEAR(centre->y(), c.y * 300 + c.extraY, 1e-9);
    }
    EXPECT_FALSE(dotCentre({2, 2}, 4, cell)) << "a zone outside the grid has no dot";
    EXPECT_FALSE(dotCentre({2, 2}, -1, cell));
}

TEST(CalibrationText, TheTextBlockKeepsClearOfTheDot) {
    EXPECT_EQ(blockPlacement({3, 3}, 4, true), BlockPlacement::bottom);
    EXPECT_EQ(blockPlacement({3, 3}, 7, true), BlockPlacement::top);
    EXPECT_EQ(blockPlacement({3, 3}, 0, true), BlockPlacement::bottom);
    EXPECT_EQ(blockPlacement({3, 3}, 7, false), BlockPlacement::middle);
    // The only row is both first and last. The last-row rule wins, otherwise this would give
    // bottom as zone 0 of 3×3 does.
    EXPECT_EQ(blockPlacement({1, 2}, 1, true), BlockPlacement::top) << "one row is also the last row";
}

TEST(CalibrationText, ZoneTexts) {
    EXPECT_EQ(instructionText(1), "Tap the dot once");
    // Zero takes the singular wording too; the number appears only from 2 up.
    EXPECT_EQ(instructionText(0), "Tap the dot once");
    EXPECT_EQ(instructionText(3), "Tap the dot 3 times");
    EXPECT_EQ(instructionText(2), "Tap the dot 2 times");
    // The count is capped at the target: 22 taps against 15 show as 15, while 7 stay 7.
    EXPECT_EQ(shownCount(15, 22), 15);
    EXPECT_EQ(shownCount(15, 7), 7);
    EXPECT_EQ(zoneAccessibleText(2, true, 3, 15), "Zone 3. Tap here");
    EXPECT_EQ(zoneAccessibleText(0, false, 7, 15), "Zone 1, 7 of 15 taps");
}

TEST(CalibrationText, RefusalMessages) {
    EXPECT_EQ(refusalText("too soft"), "Not recorded: a little crisper, please");
    // This reason and "pointer moving" below share a word but get different texts, so the whole
    // reason has to match. A reason without its own text is quoted in the general message.
    EXPECT_EQ(refusalText("still moving"), "Wait for the screen to settle, then tap");
    EXPECT_EQ(refusalText("click"), "Ignored (click). Tap again");
    EXPECT_EQ(refusalText("pointer moving"), "Ignored (pointer moving). Tap again");
}

// The bar is 130 points wide and full at four times the minimum: strength 7 with minimum 3.5 gives
// 130 × 7 / 14 = 65. Any reading shows at least 6 points, but no reading shows 0. Both limits
// belong to the green range: 3.5 and 30 are good taps, 30.1 is not.
TEST(CalibrationText, StrengthMeterWordsColoursAndFill) {
    struct Case {
        std::optional<double> strength;
        double minimum;
        const char* word;
        std::optional<NamedColor> color;
        double fill;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 3.5, "Tap strength", std::nullopt, 0},
        {0.2, 3.5, "A little crisper", NamedColor::orange, 6}, // 1.9 → the 6-point stub
        {1.0, 3.5, "A little crisper", NamedColor::orange, 130 / 14.0},
        {3.5, 3.5, "Good tap", NamedColor::green, 32.5},       // exactly the minimum
        {30.0, 3.5, "Good tap", NamedColor::green, 130},
        {30.1, 3.5, "Gentler is fine", NamedColor::yellow, 130},
        {14.0, 3.5, "Good tap", NamedColor::green, 130}, // four times the minimum fills the bar
        {7.0, 3.5, "Good tap", NamedColor::green, 65},
        {2.0, 0.0, "Good tap", NamedColor::green, 130}, // a minimum of 0 must not divide by zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word + std::string(" ") + std::to_string(c.strength.value_or(-1)));
        const auto r = strengthReading(c.strength, c.minimum, 30);
        EXPECT_EQ(r.word, c.word);
        EXPECT_EQ(r.color, c.color);
        EXPECT_NEAR(r.fill, c.fill, 1e-9);
        EXPECT_NEAR(r.tick, 130 / 4.0 - 0.75, 1e-9) << "the tick sits on the quarter";
        EXPECT_TRUE(std::isfinite(r.fill));
    }
    EXPECT_EQ(strengthReading(12.4, 3.5, 30).accessibleName, "Good tap, 12.4 degrees per second");
    EXPECT_EQ(strengthReading(std::nullopt, 3.5, 30).accessibleName, "Tap strength");
    // NAN arrives as an optional that holds a value, so a check for an empty optional alone would
    // let it through.
    EXPECT_EQ(strengthReading(NAN, 3.5, 30).word, "Tap strength");
}

TEST(CalibrationText, NotAPhaseKeyCarriesTheEndTime) {
    CalibrationState state;
    EXPECT_EQ(phaseKey(std::nullopt), "none");
    EXPECT_EQ(phaseKey(state), "taps");
    state.phase = CalibrationState::Phase::noise(100);
    EXPECT_EQ(phaseKey(state), "noise");
    // Only the end time differs from the phase above, and the key must stay the same, so code
    // comparing keys sees no phase change.
    state.phase = CalibrationState::Phase::noise(200);
    EXPECT_EQ(phaseKey(state), "noise");
    state.phase = CalibrationState::Phase::noisePrompt();
    EXPECT_EQ(phaseKey(state), "prompt");
    state.phase = CalibrationState::Phase::training();
    EXPECT_EQ(phaseKey(state), "training");
    state.phase = CalibrationState::Phase::done();
    EXPECT_EQ(phaseKey(state), "done");
}

TEST(CalibrationText, NotATapTexts) {
    EXPECT_EQ(promptTitle({2, 3}), "All 6 zones recorded");
    struct Case {
        double remaining;
        std::int64_t shown;
    };
    // The countdown rounds up and stops at zero: 0.01 s left still shows 1, and 3 s past the end
    // shows 0 rather than a negative number.
    for (const auto& c : std::vector<Case>{{20, 20}, {19.95, 20}, {12.7, 13}, {0.01, 1}, {0, 0}, {-3, 0}}) {
        SCOPED_TRACE(c.remaining);
        EXPECT_EQ(countdownNumber(noiseRemaining(1000 + c.remaining, 1000)), c.shown);
    }
    EXPECT_NEAR(noiseRemaining(1020, 1007.3), 12.7, 1e-9) << "7.3 s into a 20 s recording";
    EXPECT_EQ(bumpsText(15), "15 bumps so far");
    EXPECT_EQ(trainingText(96), "Checking 96 recorded taps against each other, so the accuracy you see is honest.");
}

// Builds a report with a single knn score, so callers must ask for that kind. Layouts keep the
// order given.
ModelReport reportWith(std::vector<std::pair<std::string, std::optional<double>>> layouts) {
    ModelReport report;
    report.sampleCount = 96;
    report.grid = {2, 3};
    ModelScore score;
    score.kind = ModelKind::knn;
    for (const auto& [name, accuracy] : layouts) {
        report.layouts.push_back(name);
        // A layout without an accuracy is still listed in the report but has no entry in the
        // score, which is how "Rows" goes missing from a subtitle below.
        if (accuracy)
            score.accuracy[name] = *accuracy;
    }
    report.scores = {score};
    return report;
}

TEST(CalibrationText, ResultHeadlineAndSubtitle) {
    EXPECT_EQ(resultHeadline(0.915), "92% of taps land in the right zone");
    // 90.5 tells the rounding apart: halves go up to 91, where rounding to the even number would
    // give 90.
    EXPECT_EQ(resultHeadline(0.905), "91% of taps land in the right zone");
    EXPECT_EQ(resultHeadline(std::nullopt), "0% of taps land in the right zone");
    EXPECT_EQ(resultHeadline(1.0), "100% of taps land in the right zone");

    // The full layout is left out of the subtitle, since the headline carries its own percentage,
    // and so is a layout with no score. Other names are put in lower case.
    const auto report = reportWith({{std::string(Layouts::full), 0.9}, {"Columns", 0.97}, {"Rows", std::nullopt}});
    EXPECT_EQ(resultSubtitle(report, ModelKind::knn), "96 taps on 2×3 · columns 97%");
    EXPECT_EQ(resultSubtitle(reportWith({{std::string(Layouts::full), 0.9}}), ModelKind::knn), "96 taps on 2×3");
    const auto two = reportWith({{std::string(Layouts::full), 0.9}, {"Left / right", 0.995}, {"Rows", 0.8}});
    EXPECT_EQ(resultSubtitle(two, ModelKind::knn), "96 taps on 2×3 · left / right 100% · rows 80%");
}

TEST(CalibrationText, ResultAdvice) {
    const Grid grid{2, 2};
    // Zones below 0.85 are weak: 1 and 3 here, printed as 2 and 4. The verb follows how many there
    // are, "get" for two and "gets" for one.
    EXPECT_EQ(resultAdvice({{0, 0.95}, {1, 0.80}, {2, 1.0}, {3, 0.70}}, grid),
              "Zone 2, 4 get mixed up more often. Add a few more taps there, or switch to fewer zones.");
    EXPECT_EQ(resultAdvice({{0, 0.95}, {1, 0.9}, {2, 0.5}, {3, 0.9}}, grid),
              "Zone 3 gets mixed up more often. Add a few more taps there, or switch to fewer zones.");
    const QString reliable = "Every zone is reliable. Tap gently, the way you just did.";
    EXPECT_EQ(resultAdvice({{0, 0.85}, {1, 0.9}}, grid), reliable) << "exactly 0.85 is not weak";
    EXPECT_EQ(resultAdvice({}, grid), reliable);
    EXPECT_EQ(resultAdvice({{7, 0.1}, {1, NAN}}, grid), reliable) << "outside the grid or not a number";
    EXPECT_EQ(moreTapsPerZone(15), 20);
}

} // namespace
} // namespace pelmix
