#include "app/ModelFixture.h"
#include "bench/SyntheticTaps.h"
#include "engine/recogniser/Layouts.h"

namespace pelmix::test {
namespace {

class Training : public ModelFixture {
protected:
    void writeDataset(const Dataset& dataset) { store().save(dataset); }
    int logged(const std::string& fragment) {
        int n = 0;
        for (const auto& m : log->messages())
            n += m.find(fragment) != std::string::npos;
        return n;
    }
};

TEST_F(Training, FewerThanTwoLabelsClearTheModelAndRunTheCompletionAtOnce) {
    for (const auto& labels : std::vector<std::vector<std::string>>{{}, {"z0"}, {"noise"}}) {
        SCOPED_TRACE(::testing::PrintToString(labels));
        Dataset d;
        for (const auto& label : labels)
            for (auto s : synthetic::dataset(Grid{2, 2}, 3, 3).samples)
                if (s.label == label)
                    d.samples.push_back(s);
        writeDataset(d);
        auto& app = makeModel();
        bool completed = false;
        app.retrain([&] { completed = true; });
        EXPECT_TRUE(completed);
        EXPECT_FALSE(app.isTraining());
        EXPECT_FALSE(app.isTrained());
        EXPECT_EQ(background.pending(), 0u);
        model.reset();
    }
}

TEST_F(Training, OneZoneWithNotATapSamplesTrainsAndLogsTheTruncatedAccuracy) {
    Dataset d;
    for (auto s : synthetic::dataset(Grid{2, 2}, 4, 4).samples)
        if (s.label == "z0" || s.label == "noise")
            d.samples.push_back(s);
    writeDataset(d);
    auto& app = makeModel();
    app.start();
    EXPECT_TRUE(app.isTraining()) << "the start trains on two labels";
    settle();
    ASSERT_TRUE(app.isTrained());
    EXPECT_FALSE(app.isTraining());
    ASSERT_TRUE(app.activeKind());
    EXPECT_EQ(app.activeKind(), app.report()->best);
    const double accuracy = *app.accuracy();
    const std::string line = "Trained " + std::string(modelKindTitle(*app.activeKind())) +
                             " on 8 taps (2×2), accuracy " + std::to_string(static_cast<int>(accuracy * 100)) + "%";
    EXPECT_TRUE(log->contains(line)) << line << ::testing::PrintToString(log->messages());
}

TEST_F(Training, OnlyTheNewestOfTwoQuickRetrainsIsAppliedAndCompleted) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    int first = 0, second = 0;
    app.retrain([&] { ++first; });
    app.retrain([&] { ++second; });
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(logged("Trained "), 1);
}

TEST_F(Training, AChosenKindIsInstalledWhateverTheReportSays) {
    writeText(dir / "config.json", R"({"modelChoice": "knn"})");
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    app.retrain();
    settle();
    EXPECT_EQ(app.activeKind(), ModelKind::knn);
}

TEST_F(Training, ChangingTheChoiceRefitsWithoutANewReportAndTheSameKindRefitsNothing) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    app.retrain();
    settle();
    const ModelReport report = *app.report();
    const ModelKind best = *app.activeKind();
    const int lines = logged("Trained ");

    AppConfig next = app.config();
    next.modelChoice = std::string(modelKindID(best));
    app.setConfig(next);
    EXPECT_EQ(background.pending(), 0u) << "the active kind already";
    next.rejectFactor = 3;
    app.setConfig(next);
    EXPECT_EQ(background.pending(), 0u) << "the reject factor never refits";

    const ModelKind other = best == ModelKind::centroid ? ModelKind::logreg : ModelKind::centroid;
    next.modelChoice = std::string(modelKindID(other));
    app.setConfig(next);
    EXPECT_FALSE(app.isTraining());
    settle();
    EXPECT_EQ(app.activeKind(), other);
    EXPECT_EQ(app.report()->trainedAt, report.trainedAt);
    EXPECT_EQ(logged("Trained "), lines);
}

TEST_F(Training, AChoiceChangedWhileTrainingIsFollowedWhenTheResultLands) {
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    app.retrain();
    AppConfig next = app.config();
    next.modelChoice = "centroid";
    app.setConfig(next); // no report yet: nothing to refit from
    settle();
    EXPECT_EQ(app.activeKind(), ModelKind::centroid);
}

TEST_F(Training, TheResultInstallsLogsAndSummarisesTheKindChosenWhenItLands) {
    AppConfig config;
    config.profiles = {Profile{.id = "default", .name = "Desk"}};
    config.activeProfileID = "default";
    store().save(config);
    writeDataset(synthetic::dataset(Grid{2, 2}, 3, 2));
    auto& app = makeModel();
    app.retrain();
    settle();
    const ModelKind best = app.report()->best;
    const ModelKind other = best == ModelKind::centroid ? ModelKind::logreg : ModelKind::centroid;

    log->clear();
    app.retrain();
    AppConfig next = app.config();
    next.modelChoice = std::string(modelKindID(other));
    app.setConfig(next);
    settle();
    EXPECT_EQ(app.activeKind(), other);
    EXPECT_EQ(logged("Trained " + std::string(modelKindTitle(other))), 1);
    EXPECT_EQ(logged("Trained " + std::string(modelKindTitle(best))), 0);
    ASSERT_TRUE(app.config().activeProfile());
    EXPECT_EQ(app.config().activeProfile()->accuracy, app.report()->accuracy(other, Layouts::full));
}

TEST_F(Training, SoftZoneTapsAreLeftOut) {
    Dataset d = synthetic::dataset(Grid{2, 2}, 3, 0);
    for (std::size_t i = 0; i < d.samples.size(); ++i)
        if (d.samples[i].label != "z0")
            d.samples.edit(i).peakG = 1.0;
    writeDataset(d);
    writeText(dir / "config.json", R"({"autoTapStrength": false, "minTapStrength": 3.5})");
    auto& app = makeModel();
    app.retrain();
    EXPECT_FALSE(app.isTraining()) << "only z0 is strong enough: one class";
    EXPECT_FALSE(app.isTrained());
}

TEST_F(Training, SamplesWithValuesNoSensorCanProduceAreLeftOutButKept) {
    const Dataset d = synthetic::dataset(Grid{2, 2}, 3, 3);
    Dataset without = d;
    without.samples.erase(4, 5);
    writeDataset(without);
    auto& clean = makeModel();
    clean.retrain();
    settle();
    ASSERT_TRUE(clean.report());
    const std::optional<double> accuracy = clean.accuracy();
    const std::int64_t count = clean.report()->sampleCount;
    model.reset();

    Dataset poisoned = d;
    poisoned.samples.edit(4).g[30][1] = 1e155; // its square overflows
    writeDataset(poisoned);
    auto& app = makeModel();
    app.retrain();
    settle();
    ASSERT_TRUE(app.report());
    EXPECT_EQ(app.report()->sampleCount, count);
    EXPECT_EQ(app.accuracy(), accuracy);
    EXPECT_EQ(app.dataset().samples.size(), d.samples.size());
}

} // namespace
} // namespace pelmix::test
