/*
 * Drives the calibration flow directly, without the application model, to check what it tells its
 * collaborators: the window, the training and the receiver of grid changes. Timers and background
 * work move only when a test advances the scheduler or calls settle(), so a test can stop between
 * the start of a training and its result.
 */
#include "app/CalibrationFlow.h"
#include "bench/SyntheticTaps.h"
#include "fakes/FakeAppServices.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

namespace pelmix::test {
namespace {

// The flow on its own, over the samples and the training of a data directory; the window and the grid's
// consequences recorded.
class CalibrationFlowAlone : public ::testing::Test {
protected:
    // The order of these members matters: samples and training take references to the ones above
    // them, and flow, which points to them all, comes last so that it is destroyed first.
    TempDir dir;
    ManualScheduler scheduler;
    ManualBackground background;
    AppConfig config;
    FakeWindows windows;
    double wallNow = 1.8e9;
    std::vector<Grid> gridsTold;
    Samples samples{scheduler, background, Store(dir.path()), config};
    Training training{scheduler, background, samples, config};
    std::unique_ptr<CalibrationFlow> flow;

    // Each call destroys the flow made before, so a reference from an earlier call must not be
    // used afterwards. Without a window the flow gets a null pointer.
    CalibrationFlow& make(bool withWindow = true) {
        flow = std::make_unique<CalibrationFlow>(CalibrationFlow::Services{
            .scheduler = &scheduler,
            .wallClock = [this] { return wallNow; },
            .samples = &samples,
            .training = &training,
            .window = withWindow ? &windows.calibration : nullptr,
            .gridChanged = [this](const Grid& grid) { gridsTold.push_back(grid); },
        });
        return *flow;
    }
    // A finished job may post its result, and that may start another job, so both are run in turn
    // until no job is left.
    void settle() {
        while (background.runAll() > 0)
            scheduler.runPosted();
    }
    void TearDown() override { settle(); }
};

TEST_F(CalibrationFlowAlone, AnotherGridKeepsTheNotATapExamplesDropsTheTrainingAndIsTold) {
    // Only the 2 not-a-tap examples of this set are left after the change of grid below; the taps
    // belong to zones of the old one.
    samples.set(synthetic::dataset(Grid{2, 2}, 3, 2));
    training.retrain();
    auto& f = make();
    f.start(Grid{2, 2}, 15, 5);
    EXPECT_TRUE(gridsTold.empty()) << "the same grid changes nothing";
    EXPECT_TRUE(training.isTraining());
    f.start(Grid{3, 3}, 15, 5);
    EXPECT_EQ(gridsTold, std::vector<Grid>{(Grid{3, 3})});
    EXPECT_FALSE(training.isTraining());
    settle();
    EXPECT_FALSE(training.isTrained()) << "the training for the old grid never lands";
    EXPECT_EQ(samples.dataset().samples.size(), 2u);
    EXPECT_EQ(samples.grid(), (Grid{3, 3}));
    // Nine zones with no taps yet need 15 each, 135 in all.
    EXPECT_EQ(f.state()->sequence.size(), 9u * 15u);
}

TEST_F(CalibrationFlowAlone, TheWindowFollowsTheFlowWhenThereIsOne) {
    make().start(std::nullopt, 15, 5);
    flow->end();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"calibration.show", "calibration.hide"}));
    windows.calls.clear();
    make(false).start(std::nullopt, 15, 5);
    flow->end();
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(CalibrationFlowAlone, ARecordingWhoseFlowIsGoneEndsNothing) {
    auto& f = make();
    f.start(std::nullopt, 15, 5);
    f.startNoiseRecording(20);
    flow.reset();
    // The timer of the 20 s recording outlives the flow and comes due here. It must not touch the
    // destroyed flow or start a training.
    scheduler.advance(21);
    EXPECT_FALSE(training.isTraining());
}

TEST_F(CalibrationFlowAlone, TheTrainingPhaseEndsWhenATrainingFinishes) {
    auto& f = make();
    f.start(std::nullopt, 15, 5);
    // A training can also finish while taps are being recorded, and then the phase has to stay as
    // it is.
    f.trainingFinished();
    EXPECT_EQ(f.state()->phase.kind, CalibrationState::Phase::Kind::taps) << "only the training phase ends";
    f.finish();
    EXPECT_EQ(f.state()->phase, CalibrationState::Phase::training());
    f.trainingFinished();
    EXPECT_EQ(f.state()->phase, CalibrationState::Phase::done());
}

} // namespace
} // namespace pelmix::test
