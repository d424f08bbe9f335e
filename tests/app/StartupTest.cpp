/*
 * Follows the app from the creation of its model through start and launch to termination, and
 * reads the effects from fakes that note their calls, from the log and from the data directory.
 * Creating a model starts nothing; start() does, and PelmixApp wraps a model for the launch and
 * the exit. Arguments, switches and stored files are put in place before makeModel(), and a
 * further makeModel() stands for another run over the same directory. Because the fakes and the
 * log live as long as the fixture, tests with several runs clear them in between.
 */
#include "app/ModelFixture.h"
#include "app/PelmixApp.h"
#include "bench/SyntheticTaps.h"

namespace pelmix::test {
namespace {

class Startup : public ModelFixture {};

TEST_F(Startup, StartLogsFirstThenRecoversMicrophonesAndStartsNothingTwice) {
    auto& app = makeModel();
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "creating the model starts nothing";
    EXPECT_EQ(std::count(guard.calls.begin(), guard.calls.end(), "recover"), 0);
    app.start();
    const auto lines = log->messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Pelmix starting, data in " + dir.path().string());
    EXPECT_EQ(std::count(guard.calls.begin(), guard.calls.end(), "recover"), 1);
    EXPECT_TRUE(inputSource.isInstalled());
    EXPECT_EQ(scheduler.pendingTimers(), 1u) << "the status timer";
    // A repeated start must neither recover the microphones again nor add a second timer, so both
    // counts stay at 1.
    app.start();
    EXPECT_EQ(std::count(guard.calls.begin(), guard.calls.end(), "recover"), 1);
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
}

TEST_F(Startup, StoredSamplesOfTwoLabelsTrainAtStartAndOneLabelDoesNot) {
    Dataset d;
    // Filtering leaves "z0" as the only label, and a classifier needs at least two to tell apart.
    for (auto s : synthetic::dataset(Grid{2, 2}, 3, 1).samples)
        if (s.label == "z0")
            d.samples.push_back(s);
    store().save(d);
    makeModel().start();
    EXPECT_FALSE(model->isTraining());
    // One noise sample is enough to start the training, so noise counts as a label of its own. The
    // assertion below stops the test if the generator no longer ends with noise, as the data would
    // then not be what the second half needs.
    d.samples.push_back(synthetic::dataset(Grid{2, 2}, 1, 1).samples.back());
    ASSERT_EQ(d.samples.back().label, "noise");
    store().save(d);
    makeModel().start();
    EXPECT_TRUE(model->isTraining());
}

TEST_F(Startup, AutomaticUpdateChecksStartOnlyWithTheSwitchAnInterfaceAndNoTestDirectory) {
    struct Case {
        bool checkForUpdates, presentsUI, dataDirSet, starts;
    };
    // The first row meets all three conditions, and each of the others breaks exactly one, so
    // every condition is shown to matter by itself.
    for (const auto& c : std::vector<Case>{{true, true, false, true},
                                           {false, true, false, false},
                                           {true, false, false, false},
                                           {true, true, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.checkForUpdates << c.presentsUI << c.dataDirSet);
        // The empty object leaves the switch at its default, so the first row also shows that
        // checks are on unless turned off.
        writeText(dir / "config.json", c.checkForUpdates ? "{}" : R"({"checkForUpdates": false})");
        presentsUI = c.presentsUI;
        dataDirFromEnvironment = c.dataDirSet;
        updater.calls.clear();
        makeModel().start();
        EXPECT_EQ(updater.calls == std::vector<std::string>{"start"}, c.starts);
    }
}

TEST_F(Startup, TestHooksNeedTheDataDirectoryVariable) {
    arguments = {"--test-hooks"};
    dataDirFromEnvironment = false;
    makeModel().start();
    EXPECT_TRUE(log->contains("--test-hooks ignored: it needs PELMIX_DATA_DIR (a test data directory)"));
    EXPECT_FALSE(log->contains("Test hooks enabled"));
    log->clear();
    dataDirFromEnvironment = true;
    makeModel().start();
    EXPECT_TRUE(log->contains("Test hooks enabled"));
    log->clear();
    // The variable is still set from the run before, so the argument alone decides: it has to
    // match as a whole, not just by its beginning.
    arguments = {"--test-hooksx"};
    makeModel().start();
    EXPECT_FALSE(log->contains("Test hooks enabled"));
}

TEST_F(Startup, TheSettingsOpenOnRequestOrWhileNoSampleIsRecorded) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> labels;
        bool tray;
        bool opens;
    };
    // The settings open when asked for, when no sample is stored, or when there is no tray to
    // reach them from. A single noise sample already counts as recorded, so that row stays closed.
    const std::vector<Case> cases = {
        {{}, {}, true, true},         {{"--settings"}, {}, true, true},
        {{}, {"z0"}, true, false},    {{"--settings"}, {"z0"}, true, true},
        {{}, {"noise"}, true, false}, {{}, {"z0"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + ::testing::PrintToString(c.labels));
        Dataset d;
        for (const auto& label : c.labels) {
            TapSample s;
            s.id = 1;
            s.label = label;
            d.samples.push_back(s);
        }
        // Saved even when empty, as this replaces the dataset of the previous case.
        store().save(d);
        windows.calls.clear();
        windows.hasTray = c.tray;
        log->clear();
        // A remembered pane is set so that opening the settings at launch can be seen not to
        // overwrite it.
        defaults.set("settingsPane", "training");
        auto& app = makeModel();
        PelmixApp delegate(app, windows, c.arguments);
        delegate.didFinishLaunching();
        EXPECT_EQ(windows.calls == std::vector<std::string>{"settings.show"}, c.opens);
        EXPECT_EQ(defaults.string("settingsPane"), "training") << "the remembered pane stays";
        EXPECT_EQ(log->contains("No system tray: open Pelmix's settings to use it"), !c.tray);
    }
}

TEST_F(Startup, TerminationReleasesTheGuardAndWritesAPendingSave) {
    auto& app = makeModel();
    CalibrationState state;
    state.sequence = {"z0"};
    AppConfig next = app.config();
    // Takes gating out of the decision whether this handmade tap is recorded.
    next.detector.gating = false;
    app.setConfig(next);
    // With a calibration waiting for "z0", the tap is stored as a sample, which schedules a save.
    app.calibrationFlow().set(state);
    TapEvent e;
    e.id = 1;
    e.peakG = 20;
    e.g = Window(kWindowRows, Vec3{0, 0, 0});
    e.a = e.g;
    app.handle(e);
    guard.active = true;
    PelmixApp delegate(app, windows, {});
    // The scheduler isn't moved on after the tap, so the delayed save can't have run; only the
    // exit can have written the sample.
    delegate.willTerminate();
    EXPECT_EQ(guard.calls.back(), "release");
    EXPECT_EQ(store().loadDataset().samples.size(), 1u) << "written within the save delay";
}

TEST(Permissions, ThePromptOfActionsComesOncePerRunAndTheExplicitRequestEveryTime) {
    // Held outside both Permissions objects, so the number of prompts carries on from the first
    // run to the second.
    auto state = std::make_shared<FakeAccessibility::State>();
    {
        Permissions permissions(std::make_unique<FakeAccessibility>(state));
        permissions.requestAccessibility();
        // An explicit request doesn't use up the single prompt of the run. The count goes 1 for
        // the request, 2 for the first call of the "once" variant, and stays at 2 for the second.
        EXPECT_FALSE(permissions.prompted());
        permissions.requestAccessibilityOnce();
        permissions.requestAccessibilityOnce();
        EXPECT_EQ(state->prompts, 2);
        permissions.requestAccessibility();
        EXPECT_EQ(state->prompts, 3);
        EXPECT_EQ(state->trustedQueries, 0) << "asking never queries or prompts by itself";
        permissions.openPrivacyPane("Privacy_ListenEvent");
        EXPECT_EQ(state->opened, (std::vector<std::string>{
                                     "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"}));
    }
    Permissions restarted(std::make_unique<FakeAccessibility>(state));
    restarted.requestAccessibilityOnce();
    EXPECT_EQ(state->prompts, 4) << "a new run prompts again";
    // Reading the permission must not prompt, so the count is still 4 afterwards.
    EXPECT_FALSE(restarted.accessibility());
    EXPECT_EQ(state->prompts, 4);
}

} // namespace
} // namespace pelmix::test
