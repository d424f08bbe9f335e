/*
 * Tests how a model is trained, replaced and dropped, with the background work and the posted
 * results each run by hand. A retrain queues a fit, background.runAll computes it and
 * scheduler.runPosted lets the result land. The tests use the gap between those two steps to
 * change the chosen kind, remove samples or destroy the owner. TrainingAlone uses Training
 * directly over samples saved to a temporary directory, so data must be written before make loads
 * it. ModelTraining goes through AppModel to cover the configuration setter and the profile
 * summary.
 */
#include "app/Training.h"
#include "app/ModelFixture.h"
#include "bench/SyntheticTaps.h"
#include "engine/recogniser/Layouts.h"

namespace pelmix::test {
namespace {

// Counts messages containing the fragment; one that holds it twice still counts once. Both
// fixtures below wrap it for their own log.
int logged(const CaptureLogSink& sink, const std::string& fragment) {
    int n = 0;
    for (const auto& m : sink.messages())
        n += m.find(fragment) != std::string::npos;
    return n;
}

// The training on its own, over the samples of a data directory, a manual scheduler and a background that runs
// only when told.
class TrainingAlone : public ::testing::Test {
protected:
    // Training refers to the samples, and those to the scheduler and the background, so members
    // are declared in that order and destroyed in reverse.
    TempDir dir;
    ScopedLogCapture log;
    ManualScheduler scheduler;
    ManualBackground background;
    AppConfig config;
    std::unique_ptr<Samples> samples;
    std::unique_ptr<Training> training;
    int finished = 0;

    void writeDataset(const Dataset& dataset) { Store(dir.path()).save(dataset); }
    int logged(const std::string& fragment) { return test::logged(*log, fragment); }

    Training& make() {
        // The old training refers to the old samples, so it has to go before they are replaced.
        // This lets one test call make several times.
        training.reset();
        samples = std::make_unique<Samples>(scheduler, background, Store(dir.path()), config);
        samples->load(config.activeProfileID);
        training = std::make_unique<Training>(scheduler, background, *samples, config);
        // The counter belongs to the fixture and carries over to the next training, so tests that
        // loop set it back to 0 themselves.
        QObject::connect(training.get(), &Training::finished, [this] { ++finished; });
        return *training;
    }
    void settle() {
        // A result that lands may queue another fit, for instance when the chosen kind has
        // changed, so the two steps alternate until no job is left.
        while (background.runAll() > 0)
            scheduler.runPosted();
        // Runs what was posted without any background job, which the loop would leave behind.
        scheduler.runPosted();
    }
    void TearDown() override {
        // Outstanding work is finished while the training still exists, and only then is it
        // released.
        settle();
        training.reset();
    }
};

TEST_F(TrainingAlone, FewerThanTwoLabelsClearTheModelAndRunTheCompletionAtOnce) {
    // No samples at all, one zone alone and noise alone: each has fewer than the two classes a
    // model needs.
    for (const auto& labels : std::vector<std::vector<std::string>>{{}, {"z0"}, {"noise"}}) {
        SCOPED_TRACE(::testing::PrintToString(labels));
        Dataset d;
        for (const auto& label : labels)
            for (auto s : synthetic::dataset(Grid{2, 2}, 3, 3).samples)
                if (s.label == label)
                    d.samples.push_back(s);
        writeDataset(d);
        auto& t = make();
        bool completed = false;
        // Nothing is settled afterwards, so the checks below hold only if the completion ran
        // inside this very call.
        t.retrain([&] { completed = true; });
        EXPECT_TRUE(completed);
        EXPECT_EQ(finished, 1) << "announced before the completion";
        EXPECT_FALSE(t.isTraining());
        EXPECT_FALSE(t.isTrained());
        EXPECT_EQ(background.pending(), 0u);
        finished = 0;
    }
}

TEST_F(TrainingAlone, OneZoneWithNotATapSamplesTrainsAndLogsTheTruncatedAccuracy) {
    Dataset d;
    // Four taps of z0 and four of noise are kept, which gives the 8 taps named in the log line.
    for (auto s : synthetic::dataset(Grid{2, 2}, 4, 4).samples)
        if (s.label == "z0" || s.label == "noise")
            d.samples.push_back(s);
    writeDataset(d);
    auto& app = make();
    app.retrain();
    EXPECT_TRUE(app.isTraining()) << "two labels train";
    settle();
    ASSERT_TRUE(app.isTrained());
    EXPECT_FALSE(app.isTraining());
    ASSERT_TRUE(app.activeKind());
    EXPECT_EQ(app.activeKind(), app.report()->best);
    const double accuracy = *app.accuracy();
    // The cast cuts the percentage off instead of rounding it: an accuracy of 0.999 is logged as
    // 99%.
    const std::string line = "Trained " + std::string(modelKindTitle(*app.activeKind())) +
                             " on 8 taps (2×2), accuracy " + std::to_string(static_cast<int>(accuracy * 100)) + "%";
    EXPECT_TRUE(log->contains(line)) << line << ::testing::PrintToString(log->messages());
}

TEST_F(TrainingAlone, OnlyTheNewestOfTwoQuickRetrainsIsAppliedAndCompleted) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = make();
    int first = 0, second = 0;
    app.retrain([&] { ++first; });
    // Comes before the first fit has run. The earlier training is superseded as a whole, so its
    // completion is dropped and not merely called late.
    app.retrain([&] { ++second; });
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(logged("Trained "), 1);
}

TEST_F(TrainingAlone, AChosenKindIsInstalledWhateverTheReportSays) {
    // Set before the retrain, so this is the kind fitted from the start, with no second fit when
    // the result lands.
    config.modelChoice = "knn";
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = make();
    app.retrain();
    settle();
    EXPECT_EQ(app.activeKind(), ModelKind::knn);
}

TEST_F(TrainingAlone, AChoiceChangedWhileTrainingIsFollowedWhenTheResultLands) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = make();
    app.retrain();
    config.modelChoice = "centroid";
    app.refit(); // no report yet: nothing to refit from
    // The one job is the training's own fit; the refit added nothing beside it.
    EXPECT_EQ(background.pending(), 1u);
    settle();
    EXPECT_EQ(app.activeKind(), ModelKind::centroid);
}

// A training fits only the kind in force; a choice changed before its result lands is fitted then, and the
// classifier installed is the one chosen at the moment the result is applied, however often the choice moved.
TEST_F(TrainingAlone, OnlyTheKindInForceIsFittedAndAChoiceChangedMeanwhileIsFittedWhenTheResultLands) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    struct Case {
        std::vector<std::string> choices; // set one after another, each while the fit before it runs
        ModelKind installed;
    };
    // The training starts with logreg and each entry changes the choice while a fit's result is
    // still waiting. For centroid then logreg, three fits run: logreg, centroid and logreg again.
    // The first logreg result was dropped when it landed, so coming back to that kind needs a new
    // fit.
    const std::vector<Case> cases = {
        {{"knn"}, ModelKind::knn},
        {{"centroid", "logreg"}, ModelKind::logreg},
        {{"centroid", "knn", "centroid"}, ModelKind::centroid},
    };
    // A first training, and a retraining while an earlier model is installed (whose refit would fit on its own).
    for (const auto& [c, trainedBefore] : {std::pair{cases[0], false}, {cases[1], false}, {cases[2], false},
                                           {cases[0], true}, {cases[1], true}, {cases[2], true}}) {
        SCOPED_TRACE(::testing::PrintToString(c.choices) + (trainedBefore ? ", trained before" : ""));
        // Each row's first choice is another kind, so the fit that is under way is always out of
        // date by the time its result lands.
        config.modelChoice = "logreg";
        auto& app = make();
        if (trainedBefore) {
            app.retrain();
            // Computing and landing are run one at a time here and below, so that a second job
            // would show up in the count.
            ASSERT_EQ(background.runAll(), 1);
            scheduler.runPosted();
            ASSERT_EQ(app.activeKind(), ModelKind::logreg);
        }
        finished = 0;
        // The first training logged its own line, which would spoil the counts at the end.
        log->clear();
        bool completed = false;
        app.retrain([&] { completed = true; });
        for (const std::string& choice : c.choices) {
            // Computes the fit for the choice then in force but leaves its result posted. The
            // choice changes on the next line, before that result can land.
            ASSERT_EQ(background.runAll(), 1) << "one fit at a time";
            config.modelChoice = choice;
            app.refit(); // what the configuration setter calls: a training still running answers it
            EXPECT_EQ(background.pending(), 0u) << "a fit besides the training's";
            // The result lands for a kind no longer chosen: it is not installed, and a fit for the
            // current choice is queued in its place, which the next pass or the last runAll
            // computes.
            scheduler.runPosted();
            EXPECT_EQ(app.isTrained(), trainedBefore) << "nothing installed of a kind no longer chosen";
            EXPECT_EQ(app.activeKind(), trainedBefore ? std::optional(ModelKind::logreg) : std::nullopt)
                << "the earlier model stays until the result lands";
            EXPECT_TRUE(app.isTraining());
            EXPECT_FALSE(completed);
            EXPECT_EQ(finished, 0);
        }
        // This is the fit for the last choice. Nothing changes after it, so its result can be
        // installed.
        ASSERT_EQ(background.runAll(), 1);
        scheduler.runPosted();
        EXPECT_EQ(background.pending(), 0u) << "the kind in force lands without a further fit";
        EXPECT_EQ(app.activeKind(), c.installed);
        EXPECT_TRUE(app.isTrained());
        EXPECT_FALSE(app.isTraining());
        EXPECT_TRUE(completed);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(logged("Trained " + std::string(modelKindTitle(c.installed))), 1);
        // With the count above, this shows a single line for the whole training and that it names
        // the installed kind. The dropped fits log nothing.
        EXPECT_EQ(logged("Trained "), 1);
    }
}

// The samples lost their classes before the choice changed mid-training could be fitted: the training ends as one
// of those samples would, without a model, and still finishes.
TEST_F(TrainingAlone, AChoiceChangedWhileTheSamplesLostTheirClassesEndsTheTrainingWithoutAModel) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    config.modelChoice = "logreg";
    auto& app = make();
    bool completed = false;
    app.retrain([&] { completed = true; });
    // The logreg fit is computed but has not landed, which leaves room to change the samples and
    // the choice.
    ASSERT_EQ(background.runAll(), 1);
    // Leaves z0 as the one remaining class, too few for another fit.
    for (const std::string label : {"z1", "z2", "z3", "noise"})
        samples->remove(label);
    // Makes the waiting logreg result unusable. A fit for knn is then needed, and one class cannot
    // give it.
    config.modelChoice = "knn";
    scheduler.runPosted();
    EXPECT_FALSE(app.isTraining());
    EXPECT_FALSE(app.isTrained());
    EXPECT_TRUE(completed);
    EXPECT_EQ(finished, 1);
}

TEST_F(TrainingAlone, SoftZoneTapsAreLeftOut) {
    // Three taps for each zone and no noise. Weakening all but z0 below leaves just one class
    // above the limit.
    Dataset d = synthetic::dataset(Grid{2, 2}, 3, 0);
    for (std::size_t i = 0; i < d.samples.size(); ++i)
        if (d.samples[i].label != "z0")
            d.samples.edit(i).peakG = 1.0;
    writeDataset(d);
    // With the automatic limit off, the fixed 3.5 applies, and the weakened peaks of 1.0 fall
    // below it.
    config.autoTapStrength = false;
    config.minTapStrength = 3.5;
    auto& app = make();
    app.retrain();
    EXPECT_FALSE(app.isTraining()) << "only z0 is strong enough: one class";
    EXPECT_FALSE(app.isTrained());
}

TEST_F(TrainingAlone, SamplesWithValuesNoSensorCanProduceAreLeftOutButKept) {
    const Dataset d = synthetic::dataset(Grid{2, 2}, 3, 3);
    Dataset without = d;
    // Removes the one sample at index 4, the end being exclusive. Training on the rest gives the
    // figures that the run with the bad sample has to match.
    without.samples.erase(4, 5);
    writeDataset(without);
    auto& clean = make();
    clean.retrain();
    settle();
    ASSERT_TRUE(clean.report());
    const std::optional<double> accuracy = clean.accuracy();
    const std::int64_t count = clean.report()->sampleCount;
    // Only plain values are kept from the first run, so its training can go before a second one is
    // made over other data.
    training.reset();

    Dataset poisoned = d;
    // The value itself is finite, but its square, 1e310, lies beyond the largest double of about
    // 1.8e308 and becomes infinite.
    poisoned.samples.edit(4).g[30][1] = 1e155; // its square overflows
    writeDataset(poisoned);
    auto& app = make();
    app.retrain();
    settle();
    ASSERT_TRUE(app.report());
    EXPECT_EQ(app.report()->sampleCount, count);
    EXPECT_EQ(app.accuracy(), accuracy);
    // The sample is left out of the training alone: all 15 stay in the data, while the model used
    // 14.
    EXPECT_EQ(samples->dataset().samples.size(), d.samples.size());
}

TEST_F(TrainingAlone, ADiscardedOrOutlivedTrainingLandsNothing) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& t = make();
    bool completed = false;
    t.retrain([&] { completed = true; });
    // The fit is already queued and still runs in settle; it is its result that finds the training
    // discarded and is dropped.
    t.discard();
    EXPECT_FALSE(t.isTraining());
    settle();
    EXPECT_FALSE(t.isTrained());
    EXPECT_FALSE(completed);
    EXPECT_EQ(finished, 0);

    make().retrain([&] { completed = true; });
    // The fit is still waiting when its owner is destroyed, so neither the job nor its posted
    // result may touch the training or call the completion.
    training.reset();
    settle();
    EXPECT_FALSE(completed) << "the result of a training whose owner went is dropped";
}

TEST_F(TrainingAlone, ScheduledRetrainsRunOnce0Point6SecondsAfterTheLastAndCanBeCancelled) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& t = make();
    t.scheduleRetrain();
    scheduler.advance(0.5);
    // Starts the 0.6 s again: the first request was due at 0.6, this one at 0.5 + 0.6 = 1.1. At
    // 1.09 nothing runs yet, and at 1.11 the training has begun.
    t.scheduleRetrain();
    scheduler.advance(0.59);
    EXPECT_FALSE(t.isTraining());
    scheduler.advance(0.02);
    EXPECT_TRUE(t.isTraining());
    settle();
    t.scheduleRetrain();
    t.cancelScheduledRetrain();
    scheduler.advance(1);
    EXPECT_FALSE(t.isTraining());
    // Cancelling takes the timer away as well, so nothing is left to fire later.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// Through the model: the configuration setter refits, and an applied result is noted in the profile's summary.
class ModelTraining : public ModelFixture {
protected:
    void writeDataset(const Dataset& dataset) { store().save(dataset); }
    int logged(const std::string& fragment) { return test::logged(*log, fragment); }
};

TEST_F(ModelTraining, ChangingTheChoiceRefitsWithoutANewReportAndTheSameKindRefitsNothing) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    app.retrain();
    settle();
    // A copy, because the model's own report is compared with it after the refit.
    const ModelReport report = *app.report();
    const ModelKind best = *app.activeKind();
    const int lines = logged("Trained ");

    AppConfig next = app.config();
    // Names outright the kind that is already installed, so the setting changes but the classifier
    // does not have to.
    next.modelChoice = std::string(modelKindID(best));
    app.setConfig(next);
    EXPECT_EQ(background.pending(), 0u) << "the active kind already";
    next.rejectFactor = 3;
    app.setConfig(next);
    EXPECT_EQ(background.pending(), 0u) << "the reject factor never refits";

    // The best kind depends on the data, so the other one is picked to differ from it whichever
    // wins.
    const ModelKind other = best == ModelKind::centroid ? ModelKind::logreg : ModelKind::centroid;
    next.modelChoice = std::string(modelKindID(other));
    app.setConfig(next);
    // A refit is background work but not a training: it fits the new kind from the existing
    // samples and leaves the training flag down.
    EXPECT_FALSE(app.isTraining());
    settle();
    EXPECT_EQ(app.activeKind(), other);
    // The unchanged time and log count show that the classifier was replaced without a new
    // evaluation.
    EXPECT_EQ(app.report()->trainedAt, report.trainedAt);
    EXPECT_EQ(logged("Trained "), lines);
}

TEST_F(ModelTraining, TheResultInstallsLogsAndSummarisesTheKindChosenWhenItLands) {
    AppConfig config;
    // The profile has to exist in the saved configuration before the model is made, since the
    // accuracy checked at the end is noted in its summary.
    config.profiles = {Profile{.id = "default", .name = "Desk"}};
    config.activeProfileID = "default";
    store().save(config);
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    // The first training serves to find out which kind wins on these samples. The second, on the
    // same samples, then has a choice that differs from its winner.
    app.retrain();
    settle();
    const ModelKind best = app.report()->best;
    const ModelKind other = best == ModelKind::centroid ? ModelKind::logreg : ModelKind::centroid;

    log->clear();
    app.retrain();
    AppConfig next = app.config();
    next.modelChoice = std::string(modelKindID(other));
    // Set while the second training's fit is still queued, so the choice in force when the result
    // lands is not the one it was started with.
    app.setConfig(next);
    settle();
    EXPECT_EQ(app.activeKind(), other);
    EXPECT_EQ(logged("Trained " + std::string(modelKindTitle(other))), 1);
    EXPECT_EQ(logged("Trained " + std::string(modelKindTitle(best))), 0);
    ASSERT_TRUE(app.config().activeProfile());
    // The summary holds the accuracy of the kind installed, taken from the report for the full
    // layout, and not that of the report's best kind.
    EXPECT_EQ(app.config().activeProfile()->accuracy, app.report()->accuracy(other, Layouts::full));
}

} // namespace
} // namespace pelmix::test
