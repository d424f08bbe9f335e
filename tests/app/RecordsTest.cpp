/*
 * Pins down how small value types compare and what they derive from their fields. Tap records are
 * equal by id alone, whereas the sensor status and the calibration state compare by content, so a
 * change in them can be noticed with a plain comparison. The values are built in each test, and
 * nothing is shared between tests.
 */
#include "app/CalibrationState.h"
#include "app/SensorStatus.h"
#include "app/TapRecord.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(TapRecord, RecordsAreToldApartByIdAlone) {
    // `a` and `b` differ in everything but the id and are equal; `a` and `c` agree in everything
    // but the id and are not. Equality therefore can't tell whether the outcome of a record has
    // changed.
    TapRecord a{.id = 7, .outcome = TapRecord::Outcome::acted, .detail = "Play / Pause"};
    TapRecord b{.id = 7, .outcome = TapRecord::Outcome::rejected, .detail = "Not sure which zone"};
    TapRecord c{.id = 8, .outcome = TapRecord::Outcome::acted, .detail = "Play / Pause"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(TapRecord, OutcomesAreWrittenByTheirCaseNames) {
    using O = TapRecord::Outcome;
    // The loop checks just the outcomes listed here, so a new one has to be added by hand.
    const std::vector<std::pair<O, std::string>> names = {{O::acted, "acted"},     {O::rejected, "rejected"},
                                                          {O::ignored, "ignored"}, {O::recorded, "recorded"},
                                                          {O::guarded, "guarded"}, {O::untrained, "untrained"}};
    for (const auto& [outcome, name] : names)
        EXPECT_EQ(outcomeName(outcome), name);
}

TEST(SensorStatus, StartsEmptyAndComparesEveryField) {
    const SensorStatus fresh;
    EXPECT_EQ(fresh.rate, 0);
    EXPECT_FALSE(fresh.lid);
    EXPECT_EQ(fresh.noise, 0);
    EXPECT_EQ(fresh.threshold, 0);
    EXPECT_FALSE(fresh.error);
    EXPECT_FALSE(fresh.accessibility);
    SensorStatus a = fresh, b = fresh;
    // Both hold an error, so a comparison that looked only at whether one is present would call
    // them equal.
    a.error = "one";
    b.error = "two";
    EXPECT_NE(a, b);
}

TEST(CalibrationState, TargetAndRemainingInBlockFollowThePositionAndPhase) {
    CalibrationState state;
    // The target is the label at the position, and the remaining count is the run of equal labels
    // from there on: 2 at position 0, 1 at position 1. Position 3 is past the end and gives no
    // target and 0, as does a phase other than taps even where the position points at a label.
    state.sequence = {"z0", "z0", "z1"};
    struct Case {
        std::int64_t position;
        CalibrationState::Phase phase;
        std::optional<std::string> target;
        std::int64_t remaining;
    };
    const std::vector<Case> cases = {
        {0, CalibrationState::Phase::taps(), "z0", 2},
        {1, CalibrationState::Phase::taps(), "z0", 1},
        {2, CalibrationState::Phase::taps(), "z1", 1},
        {3, CalibrationState::Phase::taps(), std::nullopt, 0},
        {1, CalibrationState::Phase::noisePrompt(), std::nullopt, 0},
        {1, CalibrationState::Phase::noise(5), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        state.position = c.position;
        state.phase = c.phase;
        EXPECT_EQ(state.target(), c.target);
        EXPECT_EQ(state.remainingInBlock(), c.remaining);
    }
}

TEST(CalibrationState, NoisePhasesCompareTheirEndAndFlashesTheirText) {
    EXPECT_NE(CalibrationState::Phase::noise(1), CalibrationState::Phase::noise(2));
    EXPECT_EQ(CalibrationState::Phase::noise(1), CalibrationState::Phase::noise(1));
    EXPECT_EQ(CalibrationState::Phase::taps(), CalibrationState::Phase::taps());
    using F = CalibrationState::Flash;
    EXPECT_NE((F{F::Kind::ignored, "too soft"}), (F{F::Kind::ignored, "click"}));
    // Two default states that differ in nothing but the phase, which shows that the phase takes
    // part in the comparison.
    CalibrationState a, b;
    b.phase = CalibrationState::Phase::noise(3);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pelmix
