/*
 * Checks what a single tap does in each phase of a calibration: whether it is stored, whether it
 * moves the sequence on, and what the record, the flash and the sound say about it. The tests
 * build tap events by hand and put the flow straight into the phase they need, so no detector,
 * timer or training takes part. Then they pass the event to the model's handle() and read the
 * outcome from the model and the recording fakes.
 */
#include "app/ModelFixture.h"

namespace pelmix::test {
namespace {

using Outcome = TapRecord::Outcome;

class CalibrationTap : public ModelFixture {
protected:
    // The readings are the same in every event, so two taps differ only in strength and id. The
    // time is fixed at 1000, which lets a test place other input at the same moment.
    TapEvent event(double peakG) {
        TapEvent e;
        e.id = ++lastID;
        e.time = 1000;
        e.date = wallNow;
        e.peakG = peakG;
        e.g = Window(kWindowRows, Vec3{0.1, 0, 0});
        e.a = e.g;
        return e;
    }
    // Replaces the whole state, so position, flash and recorded ids start again from their
    // defaults. With the default sequence two counted taps use it up.
    void calibrate(AppModel& app, CalibrationState::Phase phase, std::vector<std::string> sequence = {"z0", "z1"}) {
        CalibrationState state;
        state.sequence = std::move(sequence);
        state.phase = phase;
        app.calibrationFlow().set(state);
    }
    std::int64_t lastID = 0;
};

TEST_F(CalibrationTap, TheFirstTapCountsFromOneDegreeASecondWithLearnedStrength) {
    auto& app = makeModel();
    calibrate(app, CalibrationState::Phase::taps());
    // The need is compared with the exact strength and shown with one decimal: 0.99 is too soft
    // although the message reads 1.0 on both sides.
    app.handle(event(0.99));
    EXPECT_EQ(app.calibration()->position, 0);
    EXPECT_EQ(app.recent().front().outcome, Outcome::ignored);
    EXPECT_EQ(app.recent().front().detail, "Too soft (1.0 °/s, this Mac needs 1.0)");
    EXPECT_EQ(app.calibration()->flash, (CalibrationState::Flash{CalibrationState::Flash::Kind::ignored, "too soft"}));
    EXPECT_EQ(app.count("z0"), 1) << "stored even when it does not count";
    EXPECT_EQ(app.calibration()->lastStrength, 0.99);
    EXPECT_EQ(app.calibration()->strengthID, 1);

    // The second half needs a model without stored taps. makeModel() puts a new model in place of
    // the old, so app is not used from here on.
    std::filesystem::remove(dir / "dataset.json");
    makeModel();
    calibrate(*model, CalibrationState::Phase::taps());
    model->handle(event(1.0));
    EXPECT_EQ(model->calibration()->position, 1);
    // The id is the stored sample's, which starts at 1 in an empty dataset. The event itself
    // carries 2, as the second one this test made.
    EXPECT_EQ(model->calibration()->recordedIDs, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(model->recent().front().outcome, Outcome::recorded);
    EXPECT_EQ(model->recent().front().detail, "Recorded for Zone 1");
    EXPECT_EQ(model->ripple()->zone, 0);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"Tink"}));
    model->handle(event(9.0));
    EXPECT_EQ(model->calibration()->phase, CalibrationState::Phase::noisePrompt()) << "the sequence is used up";
    EXPECT_EQ(model->recent().front().detail, "Recorded for Zone 2");
    EXPECT_EQ(model->calibration()->flashID, 2);
}

// A dataset records at most 10,000 taps: a larger file would be refused when it is read again. A tap past them is
// not stored and says why, in the tap's detail and once in the log.
TEST_F(CalibrationTap, AProfileOfTenThousandTapsRecordsNoMore) {
    // The ids run from 1 to 9999, which leaves room for one tap. The odd ones make 5000 taps for
    // z0 and the even ones 4999 not-a-tap examples.
    Dataset full{Grid{2, 2}, {}};
    for (std::int64_t id = 1; id < 10'000; ++id)
        full.samples.push_back(TapSample{id, id % 2 ? "z0" : "noise", wallNow, {}, 5, 0.02, {}, {}});
    writeText(dir / "dataset.json", encodeDataset(full));
    auto& app = makeModel();
    calibrate(app, CalibrationState::Phase::taps(), {"z0", "z1", "z0"});
    app.handle(event(5));
    ASSERT_EQ(app.dataset().samples.size(), 10'000u);
    EXPECT_EQ(app.calibration()->position, 1);
    // Both phases that store taps have to respect the limit. The position stays 0 because a tap
    // that is not stored does not count either.
    for (const auto& phase : {CalibrationState::Phase::taps(), CalibrationState::Phase::noise(wallNow + 20)}) {
        calibrate(app, phase);
        app.handle(event(5));
        EXPECT_EQ(app.dataset().samples.size(), 10'000u);
        EXPECT_EQ(app.calibration()->position, 0);
        EXPECT_EQ(app.recent().front().outcome, Outcome::ignored);
        EXPECT_EQ(app.recent().front().detail, "Not recorded: this profile holds 10000 taps, the most it keeps");
    }
    // Two taps were turned away above, and the log has one line for both.
    EXPECT_EQ(log->count("Tap not recorded: the profile holds 10000 taps, the most it keeps"), 1);
    // Deleting taps makes room again.
    app.deleteSamples("noise");
    calibrate(app, CalibrationState::Phase::taps());
    app.handle(event(5));
    // Of the 10,000 taps the 4999 not-a-tap examples are gone, which leaves 5001, and the new tap
    // makes 5002.
    EXPECT_EQ(app.dataset().samples.size(), 5'002u);
}

TEST_F(CalibrationTap, AConfiguredStrengthIsTheNeed) {
    writeText(dir / "config.json", R"({"autoTapStrength": false, "minTapStrength": 4.0})");
    auto& app = makeModel();
    calibrate(app, CalibrationState::Phase::taps());
    // Rounded for display, 3.96 reads as 4.0 and is still below the need. A tap of exactly 4.0
    // counts.
    app.handle(event(3.96));
    EXPECT_EQ(app.recent().front().detail, "Too soft (4.0 °/s, this Mac needs 4.0)");
    app.handle(event(4.0));
    EXPECT_EQ(app.calibration()->position, 1);
}

TEST_F(CalibrationTap, NotATapExamplesAreNeitherGatedNorTestedForStrength) {
    auto& app = makeModel();
    calibrate(app, CalibrationState::Phase::noise(wallNow + 20));
    // A key press at the very moment of the tap, a gate reason on the event and a strength far
    // below 1.0 are each enough to reject a tap in the taps phase. Here none of them may, since
    // such movements are what the examples are to teach.
    app.input().record(InputMonitor::Kind::key, 1000);
    TapEvent e = event(0.01);
    e.gated = "lid moved";
    app.handle(e);
    EXPECT_EQ(app.recent().front().outcome, Outcome::recorded);
    EXPECT_EQ(app.recent().front().label, "noise");
    EXPECT_EQ(app.recent().front().detail, "Recorded as a not-a-tap example");
    EXPECT_EQ(app.count("noise"), 1);
    EXPECT_FALSE(app.ripple());
    EXPECT_TRUE(sounds.played.empty());
}

// An ungated tap leaves no record at all in these phases. A gated one leaves a record but no
// flash, so the calibration window has nothing to show for it.
TEST_F(CalibrationTap, OtherPhasesDropUngatedTapsAndRecordGatedOnesWithoutAVerdict) {
    for (auto phase : {CalibrationState::Phase::noisePrompt(), CalibrationState::Phase::training(),
                       CalibrationState::Phase::done()}) {
        auto& app = makeModel();
        calibrate(app, phase);
        guard.active = true;
        app.handle(event(20));
        EXPECT_TRUE(app.recent().empty());
        EXPECT_TRUE(actions.performed.empty()) << "no tap reaches an action during a calibration";
        TapEvent gated = event(20);
        gated.gated = "lid moved";
        app.handle(gated);
        EXPECT_EQ(app.recent().size(), 1u);
        EXPECT_FALSE(app.calibration()->flash);
    }
}

TEST_F(CalibrationTap, AGatedTapInTheTapsPhaseFlashesTheReasonAlone) {
    auto& app = makeModel();
    calibrate(app, CalibrationState::Phase::taps());
    TapEvent e = event(20);
    e.gated = "lid moved";
    app.handle(e);
    EXPECT_EQ(app.recent().front().detail, "Ignored: lid moved");
    // The flash holds the bare reason, while the record's detail puts "Ignored: " before it. A
    // gated tap is not stored for its target.
    EXPECT_EQ(app.calibration()->flash, (CalibrationState::Flash{CalibrationState::Flash::Kind::ignored, "lid moved"}));
    EXPECT_EQ(app.count("z0"), 0);
}

} // namespace
} // namespace pelmix::test
