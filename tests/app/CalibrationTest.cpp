/*
 * Takes the application model through whole calibrations: the sequence of targets, the recorded
 * taps, the not-a-tap recording, the training and the end. A test stores a configuration and a
 * dataset first, then makes the model, which reads both. Time passes only through the scheduler
 * and trainings run only in settle(), so the tests can place a restart, a deletion or a change of
 * grid between the start of a training and its result. Many of them check that a late timer or
 * result does not disturb a newer calibration.
 */
#include "app/ModelFixture.h"
#include "app/StoredTaps.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace pelmix::test {
namespace {

using Phase = CalibrationState::Phase;

// Adds to the model fixture a way to start from stored data and to tap the current target.
class Calibration : public ModelFixture {
protected:
    // A stored configuration with the default actions and a fixed minimum tap strength of 3.5 °/s.
    AppConfig fixedStrength(Grid grid = {2, 2}) {
        // With the learned strength off, the need does not move as taps are stored: 6 °/s counts
        // and 2 °/s is too soft throughout.
        AppConfig config;
        config.autoTapStrength = false;
        config.minTapStrength = 3.5;
        config.actions = ZoneAction::defaults(grid);
        return config;
    }

    // The model reads its files when it is made, so both are saved before that. The dataset goes
    // to the profile the configuration names as active.
    AppModel& makeModelWith(const AppConfig& config, const Dataset& dataset) {
        store().save(config);
        store().save(dataset, config.activeProfileID);
        return makeModel();
    }

    // Needs a model with a calibration under way, as it reads the state without checking for one.
    Phase::Kind phase() const { return model->calibration()->phase.kind; }

    // A detected tap aimed at the current target (or at z0 when there is none), with nothing around it to gate it.
    void tap(double peak) {
        // The target is read before the tap is handled, since a counted tap moves the sequence on.
        const auto target = model->calibration() ? model->calibration()->target() : std::nullopt;
        model->handle(detectedTap(++tapID, target.value_or("z0"), peak, scheduler.now()));
        // Keeps successive taps apart in time. It also moves the timers, so a recording under way
        // is 0.05 s further on after each tap.
        scheduler.advance(0.05);
    }

    // Only for use after a tap that left a flash; the value is read without a check.
    CalibrationState::Flash flashed() const { return *model->calibration()->flash; }

    std::int64_t tapID = 0;
};

// The sequence split into the expected passes: each pass holds one run of consecutive taps per zone, of the
// expected length, and the passes use up the whole sequence.
void expectPasses(const std::vector<std::string>& sequence, const std::vector<std::map<std::string, int>>& passes) {
    // The passes are taken off the sequence one after another, and offset marks where the next
    // begins. Within a pass the order of the zones is free, but the number of runs must equal the
    // number of zones: z0 z0 z1 z0 has three runs for two zones and fails.
    std::size_t offset = 0;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        SCOPED_TRACE("pass " + std::to_string(p + 1));
        int size = 0;
        for (const auto& [zone, n] : passes[p])
            size += n;
        // Stops before the loop below would read past the end of a sequence that is too short.
        ASSERT_LE(offset + size, sequence.size());
        std::map<std::string, int> runs;
        int runCount = 0;
        for (std::size_t i = offset; i < offset + size; ++i) {
            // The first tap of a pass begins a run even if the pass before ended with the same
            // zone.
            if (i == offset || sequence[i] != sequence[i - 1])
                ++runCount;
            ++runs[sequence[i]];
        }
        EXPECT_EQ(runs, passes[p]);
        EXPECT_EQ(runCount, static_cast<int>(passes[p].size())) << "a zone asked for in more than one block";
        offset += size;
    }
    // Taps left over after the last pass are an error too.
    EXPECT_EQ(offset, sequence.size());
}

TEST_F(Calibration, TheSequenceAsksForEachZoneInBlocksUntilEveryNeedIsMet) {
    struct Case {
        const char* name;
        std::vector<TapRun> stored; // 6 °/s counts, 2 °/s is soft
        std::int64_t perZone;
        std::int64_t block;
        std::vector<std::map<std::string, int>> passes;
    };
    const std::map<std::string, int> fiveEach{{"z0", 5}, {"z1", 5}, {"z2", 5}, {"z3", 5}};
    // A zone's need is perZone less its taps that are strong enough, handed out one block per
    // pass. In the second case z0 has 8 of 15 and needs 7, given as 5 and 2, while z1 needs 15,
    // given as three fives; z2 and z3 do not appear. When no zone needs any, each is asked for one
    // more block, cut to perZone: with perZone 3 and a block of 5 that is 3.
    const std::vector<Case> cases = {
        {"a fresh grid with the defaults", {}, 15, 5, {fiveEach, fiveEach, fiveEach}},
        {"needs of 7 and 15",
         {{"z0", 8}, {"z2", 15}, {"z3", 15}},
         15,
         5,
         {{{"z0", 5}, {"z1", 5}}, {{"z0", 2}, {"z1", 5}}, {{"z1", 5}}}},
        {"soft taps do not count toward a need",
         {{"z0", 15}, {"z1", 12, 2.0}, {"z2", 15}, {"z3", 15}},
         15,
         5,
         {{{"z1", 5}}, {{"z1", 5}}, {{"z1", 5}}}},
        {"every zone complete: one more block each",
         {{"z0", 15}, {"z1", 15}, {"z2", 15}, {"z3", 15}},
         15,
         5,
         {fiveEach}},
        {"add more taps: 15 in the first zone asks for 20",
         {{"z0", 15}, {"z1", 20}, {"z2", 15}, {"z3", 20}},
         20,
         5,
         {{{"z0", 5}, {"z2", 5}}}},
        {"not-a-tap examples count for no zone", {{"noise", 30}}, 5, 5, {fiveEach}},
        {"a block below 1 counts as 1",
         {},
         2,
         0,
         {{{"z0", 1}, {"z1", 1}, {"z2", 1}, {"z3", 1}}, {{"z0", 1}, {"z1", 1}, {"z2", 1}, {"z3", 1}}}},
        {"a negative block counts as 1", {{"z0", 2}, {"z1", 2}, {"z2", 2}}, 2, -3, {{{"z3", 1}}, {{"z3", 1}}}},
        {"a top-up never asks for more than perZone",
         {{"z0", 3}, {"z1", 3}, {"z2", 3}, {"z3", 3}},
         3,
         5,
         {{{"z0", 3}, {"z1", 3}, {"z2", 3}, {"z3", 3}}}},
        {"perZone 0 asks for nothing", {}, 0, 5, {}},
    };
    // Each case gets a model of its own, so nothing recorded for one changes the needs of the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, c.stored));
        app.startCalibration(std::nullopt, c.perZone, c.block);
        ASSERT_TRUE(app.calibration());
        const CalibrationState& state = *app.calibration();
        expectPasses(state.sequence, c.passes);
        EXPECT_EQ(state.perZone, c.perZone);
        EXPECT_EQ(state.position, 0);
        EXPECT_EQ(state.phase, Phase::taps());
        EXPECT_FALSE(state.flash);
        EXPECT_TRUE(state.recordedIDs.empty());
        // An empty sequence has no target, yet the calibration still begins in the taps phase.
        EXPECT_EQ(state.target(), state.sequence.empty() ? std::nullopt : std::optional(state.sequence[0]));
        // Starting on the same grid only plans: no sample is added or removed.
        EXPECT_EQ(app.dataset().samples.size(), storedDataset({2, 2}, c.stored).samples.size());
    }
}

TEST_F(Calibration, EachPassDrawsAFreshOrder) {
    auto& app = makeModel();
    std::set<std::vector<std::string>> orders;
    for (int i = 0; i < 30; ++i) {
        app.startCalibration();
        const auto& sequence = app.calibration()->sequence;
        // The sequence is 3 passes of 4 blocks of 5 taps. The first tap of a block stands at pass
        // * 20 + block * 5, so the third block of the second pass begins at 30.
        for (std::size_t pass = 0; pass < 3; ++pass) {
            std::vector<std::string> order;
            for (std::size_t block = 0; block < 4; ++block)
                order.push_back(sequence[pass * 20 + block * 5]);
            orders.insert(order);
        }
    }
    // 90 passes over 24 possible orders: a fixed or seeded order would give one.
    EXPECT_GT(orders.size(), 5u);
}

TEST_F(Calibration, StartingShowsTheWindowAndEndingHidesIt) {
    auto& app = makeModel();
    app.startCalibration();
    app.endCalibration();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"calibration.show", "calibration.hide"}));
    EXPECT_FALSE(app.calibration());

    // The setting has to change before the model is made. The list of calls is cleared after that,
    // so only what the quiet model does is counted.
    presentsUI = false;
    auto& quiet = makeModel();
    windows.calls.clear();
    quiet.startCalibration();
    EXPECT_TRUE(quiet.calibration());
    quiet.endCalibration();
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(Calibration, ANewGridKeepsTheNotATapExamplesAndDropsEverythingElse) {
    AppConfig config = fixedStrength();
    config.profiles = {Profile{.id = "default", .name = "Desk"}, Profile{.id = "lap", .name = "Lap"}};
    // The ids follow the order of this list: z0 has 1 to 5, the first examples 6 and 7, z1 8 to 12
    // and the last examples 13 and 14. After the change of grid 6, 7, 13 and 14 are left, with 13
    // at index 2.
    auto& app = makeModelWith(config, storedDataset({2, 2}, {{"z0", 5}, {"noise", 2}, {"z1", 5}, {"noise", 2}}));
    app.retrain();
    settle();
    ASSERT_TRUE(app.isTrained());

    app.startCalibration(Grid{2, 3});
    EXPECT_EQ(app.grid(), (Grid{2, 3}));
    EXPECT_EQ(labelsOf(app.dataset()), (std::vector<std::string>{"noise", "noise", "noise", "noise"}));
    EXPECT_EQ(app.dataset().samples[2].id, 13); // the later examples keep their place
    // The trained model, its report and its kind speak of zones of the old grid, so all three go
    // together.
    EXPECT_FALSE(app.isTrained());
    EXPECT_FALSE(app.report());
    EXPECT_FALSE(app.activeKind());
    EXPECT_EQ(app.config().actions, ZoneAction::defaults(Grid{2, 3}));
    // The actions are on disk at once, while the samples are saved with a delay and need the steps
    // below.
    EXPECT_EQ(store().loadConfig().profiles[0].settings.actions, ZoneAction::defaults(Grid{2, 3}));
    EXPECT_EQ(app.calibration()->sequence.size(), 6u * 15u);

    // The delay before the samples are saved has to pass first; settle() then runs the write in
    // the background.
    scheduler.advance(0.4);
    settle();
    const Dataset saved = store().loadDataset();
    EXPECT_EQ(saved.grid, (Grid{2, 3}));
    EXPECT_EQ(saved.samples.size(), 4u);
}

TEST_F(Calibration, TheSameGridOrNoneKeepsTheSamplesAndTheModel) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}}));
    app.retrain();
    settle();
    // No grid means to keep the present one, and naming the present grid must come to the same.
    for (auto grid : {std::optional<Grid>(), std::optional<Grid>(Grid{2, 2})}) {
        app.startCalibration(grid);
        EXPECT_EQ(app.dataset().samples.size(), 10u);
        EXPECT_TRUE(app.isTrained());
    }
}

TEST_F(Calibration, ATrainingUnderWayWhenTheGridChangesIsDropped) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}, {"noise", 3}}));
    app.retrain();
    // The training is queued but has not run, because the background waits for settle(). The grid
    // changes in between, and the result that arrives later must be thrown away.
    ASSERT_TRUE(app.isTraining());
    app.startCalibration(Grid{3, 3});
    settle();
    EXPECT_FALSE(app.isTrained());
    EXPECT_FALSE(app.report());
    EXPECT_FALSE(app.isTraining());
    EXPECT_EQ(phase(), Phase::Kind::taps);
}

TEST_F(Calibration, NotATapRecordingEndsAfterItsTimeAndTrains) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"noise", 5}}));
    app.startCalibration();
    app.startNoiseRecording(20);
    // The phase holds the end as wall-clock time, but it is the scheduler's timer that ends the
    // recording. wallNow stands still in this test, and the recording ends all the same.
    EXPECT_EQ(app.calibration()->phase, Phase::noise(wallNow + 20));
    // The recording must last its full 20 s: still on at 19.9 and over at 20.
    scheduler.advance(19.9);
    EXPECT_EQ(phase(), Phase::Kind::noise);
    scheduler.advance(0.1);
    EXPECT_EQ(phase(), Phase::Kind::training);
    EXPECT_TRUE(app.isTraining());
    settle();
    EXPECT_EQ(phase(), Phase::Kind::done);
    EXPECT_TRUE(app.isTrained());
}

TEST_F(Calibration, OnlyTheLaterOfTwoRecordingsFinishes) {
    auto& app = makeModel();
    app.startCalibration();
    app.startNoiseRecording(20);
    scheduler.advance(5);
    wallNow += 5;
    app.startNoiseRecording(20);
    // This brings the first recording's timer to its 20 s, which must not end the second one. The
    // second began at 5 s and so ends at 25.
    scheduler.advance(15);
    EXPECT_EQ(app.calibration()->phase, Phase::noise(wallNow + 20));
    scheduler.advance(5);
    // Fewer than two labels: the training ends at once.
    EXPECT_EQ(phase(), Phase::Kind::done);
}

TEST_F(Calibration, EndingDuringARecordingStopsIt) {
    auto& app = makeModel();
    app.startCalibration();
    app.startNoiseRecording(20);
    app.endCalibration();
    app.startCalibration();
    // The 20 s of the recording run out here, within a calibration that began later and has to
    // stay in its taps phase.
    scheduler.advance(30);
    EXPECT_EQ(phase(), Phase::Kind::taps);
}

TEST_F(Calibration, ARecordingTimeThatIsNotAPositiveNumberIsRefused) {
    auto& app = makeModel();
    app.startCalibration();
    int announced = 0;
    QObject::connect(&app, &AppModel::calibrationChanged, [&] { ++announced; });
    const std::size_t timers = scheduler.pendingTimers();
    // Not-a-number has to be turned away as well, although every ordering comparison with it is
    // false. Infinity is positive but would never end.
    for (double seconds : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        app.startNoiseRecording(seconds);
        EXPECT_EQ(phase(), Phase::Kind::taps) << seconds;
    }
    // A refused call leaves nothing behind: no signal for the window and no timer in the
    // scheduler.
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(scheduler.pendingTimers(), timers);
}

// Each operation has to check for a calibration itself. Finishing without one must not start a
// training either, hence the look at the background.
TEST_F(Calibration, OperationsWithoutACalibrationDoNothing) {
    auto& app = makeModel();
    int announced = 0;
    QObject::connect(&app, &AppModel::calibrationChanged, [&] { ++announced; });
    app.startNoiseRecording(20);
    app.finishCalibration();
    app.undoLastCalibrationTap();
    app.endCalibration();
    EXPECT_FALSE(app.calibration());
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(background.pending(), 0u);
}

TEST_F(Calibration, FinishingTrainsThenShowsTheResult) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}}));
    app.startCalibration();
    app.finishCalibration();
    // The phase changes at once, and the result shows only after the background has run and its
    // answer was posted back.
    EXPECT_EQ(phase(), Phase::Kind::training);
    EXPECT_TRUE(app.isTraining());
    settle();
    EXPECT_EQ(phase(), Phase::Kind::done);
    EXPECT_TRUE(app.isTrained());
    EXPECT_TRUE(log->contains("Trained "));
}

TEST_F(Calibration, FinishingWithFewerThanTwoLabelsIsDoneAtOnce) {
    // The five taps for z1 are below 3.5 °/s and so are not usable. That leaves one label, and
    // telling zones apart takes at least two.
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5, 2.0}}));
    app.startCalibration();
    app.finishCalibration();
    EXPECT_EQ(phase(), Phase::Kind::done);
    EXPECT_FALSE(app.isTrained());
}

TEST_F(Calibration, ANewerTrainingThatOvertakesTheFinishStillEndsTheTrainingPhase) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}, {"z2", 5}}));
    app.startCalibration();
    app.finishCalibration();
    // A second training starts before the first one is back: only its result is applied.
    app.deleteSamples("z2");
    // The phase goes on because a training is still to come, though no longer the one that
    // finishing started.
    EXPECT_EQ(phase(), Phase::Kind::training);
    settle();
    EXPECT_EQ(phase(), Phase::Kind::done);
    // Without z2 in the report, the result must come from the second training, which began after
    // the deletion.
    EXPECT_EQ(app.report()->labels, (std::vector<std::string>{"z0", "z1"}));
}

TEST_F(Calibration, ClearingEveryTapDuringTheTrainingPhaseStillEndsIt) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}}));
    app.startCalibration();
    app.finishCalibration();
    EXPECT_EQ(phase(), Phase::Kind::training);
    // The training it waits for is dropped with the taps.
    app.clearData();
    // The phase has to end here, before settle(), since a dropped training brings no result that
    // could end it later.
    EXPECT_EQ(phase(), Phase::Kind::done);
    settle();
    // The dropped job may still run in the background, and it must change nothing when it does.
    EXPECT_EQ(phase(), Phase::Kind::done);
    EXPECT_FALSE(app.isTrained());
}

TEST_F(Calibration, ADebouncedRetrainThatOvertakesTheFinishEndsItToo) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}}));
    app.startCalibration();
    app.finishCalibration();
    AppConfig config = app.config();
    config.minTapStrength = 3.0;
    app.setConfig(config);
    // A change of the minimum strength does not train at once but after a short delay. The 0.6 s
    // let that pass, so the new training starts before the first one has been run.
    scheduler.advance(0.6);
    settle();
    EXPECT_EQ(phase(), Phase::Kind::done);
}

TEST_F(Calibration, ATrainingFinishedAfterARestartLeavesTheNewCalibrationAlone) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}}));
    app.startCalibration();
    app.finishCalibration();
    app.startCalibration();
    settle();
    // The result is applied to the model, but the calibration that waited for it is gone and the
    // new one is still collecting taps.
    EXPECT_EQ(phase(), Phase::Kind::taps);
    EXPECT_TRUE(app.isTrained());
}

TEST_F(Calibration, EndingTrainsOnlyAfterACountedTapInTheTapsPhase) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}}));
    struct Case {
        const char* name;
        std::function<void()> reach;
    };
    // No case contains a counted tap, so ending has nothing new to train with. They share one
    // model, and each begins with a new calibration.
    const std::vector<Case> cases = {
        {"taps without a counted tap", [] {}},
        {"not-a-tap recording", [&] { app.startNoiseRecording(20); }},
        {"done", [&] { app.finishCalibration(), settle(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.startCalibration();
        c.reach();
        app.endCalibration();
        EXPECT_FALSE(app.calibration());
        EXPECT_FALSE(app.isTraining());
        EXPECT_EQ(background.pending(), 0u);
    }

    // Ending while training leaves that training running and starts no other.
    app.startCalibration();
    app.finishCalibration();
    // The job that finishing started is counted before the end, so a second one would show as a
    // larger number.
    const std::size_t running = background.pending();
    app.endCalibration();
    EXPECT_EQ(background.pending(), running);
    settle();
    EXPECT_FALSE(app.calibration());
    EXPECT_TRUE(app.isTrained());
}

// The default calibration from the first tap to the end: 60 counted taps, 12 soft ones and 3
// not-a-tap examples.
TEST_F(Calibration, FifteenTapsPerZoneInBlocksOfFiveReachTrainingThenDone) {
    auto& app = makeModelWith(fixedStrength(), Dataset{});
    app.startCalibration();
    std::vector<std::string> asked;
    // The loop ends when the sequence is used up and there is no target. It relies on each tap of
    // 6.0 moving the position on.
    while (auto target = app.calibration()->target()) {
        const std::int64_t position = app.calibration()->position;
        // True at the start of every block: 60 positions in fives give 12 soft taps, three for
        // each zone.
        if (position % 5 == 0) {
            // A soft tap first: stored for the target, not counted.
            tap(2.0);
            EXPECT_EQ(app.calibration()->position, position);
            EXPECT_EQ(flashed(), (CalibrationState::Flash{CalibrationState::Flash::Kind::ignored, "too soft"}));
            EXPECT_EQ(app.recent().front().detail, "Too soft (2.0 °/s, this Mac needs 3.5)");
        }
        asked.push_back(*target);
        tap(6.0);
        EXPECT_EQ(flashed(), (CalibrationState::Flash{CalibrationState::Flash::Kind::recorded, *target}));
        EXPECT_EQ(app.recent().front().outcome, TapRecord::Outcome::recorded);
        EXPECT_EQ(app.recent().front().detail, "Recorded for Zone " + std::to_string(*zoneIndex(*target) + 1));
    }
    const std::map<std::string, int> fiveEach{{"z0", 5}, {"z1", 5}, {"z2", 5}, {"z3", 5}};
    expectPasses(asked, {fiveEach, fiveEach, fiveEach});
    EXPECT_EQ(phase(), Phase::Kind::noisePrompt);
    // Only counted taps are listed for undo, while the dataset holds 60 and the 12 soft ones. Each
    // zone has 18 stored, 15 of them usable.
    EXPECT_EQ(app.calibration()->recordedIDs.size(), 60u);
    EXPECT_EQ(app.dataset().samples.size(), 72u);
    for (int zone = 0; zone < 4; ++zone) {
        EXPECT_EQ(app.usableCount(zoneLabel(zone)), 15);
        EXPECT_EQ(app.count(zoneLabel(zone)), 18);
    }
    // The sound comes only with a counted tap; the soft ones are silent.
    EXPECT_EQ(std::count(sounds.played.begin(), sounds.played.end(), "Tink"), 60);

    app.startNoiseRecording(20);
    // The strength of 0.4 is far below the need, and the example is kept all the same.
    for (double peak : {0.4, 9.0, 2.0})
        tap(peak);
    EXPECT_EQ(app.count("noise"), 3);
    // Three taps have already used 0.15 s of the recording, so a further 20 s goes past its end.
    scheduler.advance(20);
    EXPECT_EQ(phase(), Phase::Kind::training);
    settle();
    EXPECT_EQ(phase(), Phase::Kind::done);
    EXPECT_TRUE(app.isTrained());
    EXPECT_EQ(store().loadDataset().samples.size(), 75u);

    app.endCalibration();
    EXPECT_FALSE(app.calibration());
    EXPECT_EQ(background.pending(), 0u);
}

TEST_F(Calibration, AGridChangeMidWayStartsOverOnTheNewGrid) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"noise", 2}}));
    app.startCalibration();
    // The two stored examples have the ids 1 and 2, and these seven taps get 3 to 9. The tap after
    // the change of grid gets 10, although 3 to 9 are gone by then.
    for (int i = 0; i < 7; ++i)
        tap(6.0);
    ASSERT_EQ(app.calibration()->position, 7);
    app.startCalibration(Grid{3, 3});
    EXPECT_EQ(labelsOf(app.dataset()), (std::vector<std::string>{"noise", "noise"}));
    EXPECT_EQ(app.calibration()->position, 0);
    EXPECT_TRUE(app.calibration()->recordedIDs.empty());
    EXPECT_EQ(app.calibration()->sequence.size(), 9u * 15u);
    tap(6.0);
    EXPECT_EQ(app.dataset().samples.back().id, 10); // ids go on counting
    EXPECT_EQ(app.calibration()->recordedIDs, (std::vector<std::int64_t>{10}));
}

TEST_F(Calibration, UndoTakesBackTheLastCountedTapAndKeepsALaterSoftOne) {
    auto& app = makeModelWith(fixedStrength(), Dataset{});
    app.startCalibration();
    tap(6.0);
    tap(6.0);
    tap(2.0);
    // The soft tap has id 3 and is the newest, but it is not listed, so undo removes 2 and leaves
    // 3.
    ASSERT_EQ(app.calibration()->recordedIDs, (std::vector<std::int64_t>{1, 2}));
    app.undoLastCalibrationTap();
    EXPECT_EQ(app.calibration()->position, 1);
    EXPECT_EQ(app.calibration()->recordedIDs, (std::vector<std::int64_t>{1}));
    std::vector<std::int64_t> ids;
    for (const auto& sample : app.dataset().samples)
        ids.push_back(sample.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
    // The verdict and strength of the soft tap stay on show.
    EXPECT_EQ(flashed().text, "too soft");
    EXPECT_EQ(app.calibration()->lastStrength, 2.0);
    // Taking back a tap starts no training, and the save waits for its delay, so no job is queued
    // yet.
    EXPECT_EQ(background.pending(), 0u);
    scheduler.advance(0.4);
    settle();
    // The file on disk must show the removal too: ids 1 and 3 are left.
    EXPECT_EQ(store().loadDataset().samples.size(), 2u);
}

TEST_F(Calibration, EndingAfterACountedTapTrains) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}, {"z2", 5}, {"z3", 5}}));
    app.startCalibration();
    // The soft tap is stored, yet the calibration has no counted tap when it ends.
    tap(2.0);
    app.endCalibration();
    EXPECT_FALSE(app.isTraining()) << "a soft tap alone is no reason to train";

    app.startCalibration();
    tap(6.0);
    app.endCalibration();
    EXPECT_FALSE(app.calibration());
    EXPECT_TRUE(app.isTraining());
    settle();
    EXPECT_TRUE(app.isTrained());
    // The 20 taps from the start, the soft one and the counted one.
    EXPECT_EQ(app.dataset().samples.size(), 22u);
}

TEST_F(Calibration, UndoDoesNothingWithoutACountedTap) {
    auto& app = makeModelWith(fixedStrength(), storedDataset({2, 2}, {{"z0", 5}}));
    app.startCalibration();
    app.undoLastCalibrationTap();
    // At position 0 there is nothing to step back to, and the five taps stored before this
    // calibration must not be taken for its own.
    EXPECT_EQ(app.calibration()->position, 0);
    EXPECT_EQ(app.dataset().samples.size(), 5u);
    // During a recording undo must neither remove a sample nor go back to the taps phase.
    app.startNoiseRecording(20);
    app.undoLastCalibrationTap();
    EXPECT_EQ(phase(), Phase::Kind::noise);
    EXPECT_EQ(app.dataset().samples.size(), 5u);
}

} // namespace
} // namespace pelmix::test
