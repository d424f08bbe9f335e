#include "app/Samples.h"
#include "app/ModelFixture.h"
#include "bench/SyntheticTaps.h"
#include "engine/recogniser/Features.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/SmallDisk.h"

#include <limits>

namespace pelmix::test {
namespace {

TapEvent event(double peakG, double date, Vec3 g = {0, 0, 0}, Vec3 a = {0, 0, 0}) {
    TapEvent e;
    e.id = 1;
    e.date = date;
    e.peakG = peakG;
    e.g = Window(kWindowRows, g);
    e.a = Window(kWindowRows, a);
    return e;
}

// The samples on their own: a data directory, a manual scheduler and a background that runs only when told.
class SampleSaving : public ::testing::Test {
protected:
    TempDir dir;
    ManualScheduler scheduler;
    ManualBackground background;
    AppConfig config;
    double wallNow = 1.8e9;
    std::unique_ptr<Samples> samples;

    Store store() const {
        return Store(dir.path(), [] { return std::time_t(1800000000); });
    }
    void writeDataset(const Dataset& dataset) { store().save(dataset); }
    Dataset storedDataset() { return store().loadDataset(); }
    TapEvent event(double peakG, Vec3 g = {0, 0, 0}, Vec3 a = {0, 0, 0}) { return test::event(peakG, wallNow, g, a); }

    // Made over the data directory as it is now, holding the active profile's dataset.
    Samples& make() {
        samples.reset();
        samples = std::make_unique<Samples>(scheduler, background, store(), config);
        samples->load(config.activeProfileID);
        return *samples;
    }
    void settle() {
        while (background.runAll() > 0)
            scheduler.runPosted();
    }
    void TearDown() override {
        settle();
        samples.reset();
    }
};

TEST_F(SampleSaving, StoredWindowsKeepThreeAndFourDecimalsAndThePeaksUnrounded) {
    auto& samples = make();
    samples.add(event(5.123456, {12.34567, -3.21049, 0.0005}, {0.123456, -0.00005, 1}), "z0");
    ASSERT_EQ(samples.dataset().samples.size(), 1u);
    const TapSample& s = samples.dataset().samples[0];
    const auto row = [](StoredRows::Row values) { return std::vector<double>(values.begin(), values.end()); };
    EXPECT_EQ(row(s.g[0]), (std::vector<double>{12.346, -3.21, 0.001}));
    EXPECT_EQ(row(s.a[0]), (std::vector<double>{0.1235, -0.0001, 1}));
    EXPECT_EQ(s.peakG, 5.123456);
    EXPECT_EQ(s.label, "z0");
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.wall, wallNow);
}

TEST_F(SampleSaving, ATapWithValuesThatAreNotFiniteIsNotStored) {
    auto& samples = make();
    samples.add(event(5, {std::numeric_limits<double>::quiet_NaN(), 0, 0}), "z0");
    samples.add(event(std::numeric_limits<double>::infinity()), "z0");
    EXPECT_TRUE(samples.dataset().samples.empty());
    scheduler.advance(1);
    settle();
    EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json"));
}

TEST_F(SampleSaving, ChangesWithinFourTenthsOfASecondEndInOneWriteOfTheLastState) {
    auto& samples = make();
    samples.add(event(5), "z0");
    scheduler.advance(0.1);
    samples.add(event(6), "z0");
    scheduler.advance(0.39);
    settle();
    EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json"));
    scheduler.advance(0.02);
    EXPECT_EQ(background.pending(), 1u) << "one write";
    settle();
    EXPECT_EQ(storedDataset().samples.size(), 2u);
}

TEST_F(SampleSaving, AFlushWritesTheNewestStateAtOnceAndNothingWithoutASchedule) {
    auto& samples = make();
    samples.flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json")) << "nothing was ever scheduled";
    samples.add(event(5), "z0");
    scheduler.advance(0.41);
    samples.add(event(6), "z0");
    // The first write is still queued for the background when the flush comes: it runs first, then the newest.
    samples.flush();
    EXPECT_EQ(storedDataset().samples.size(), 2u);
    EXPECT_EQ(background.pending(), 1u);
    settle();
    EXPECT_EQ(storedDataset().samples.size(), 2u) << "an older snapshot never lands after a newer one";
    scheduler.advance(1);
    settle();
    EXPECT_EQ(storedDataset().samples.size(), 2u);
}

// A save the debounce already handed to the writer is not written a second time by a flush (at exit, at a profile
// switch): the flush only finishes what is still queued.
TEST_F(SampleSaving, AFlushAfterTheDebouncedSaveRewritesNothing) {
    auto& samples = make();
    samples.add(event(5), "z0");
    scheduler.advance(0.41);
    settle();
    ASSERT_EQ(storedDataset().samples.size(), 1u);
    // A marker in place of the written file shows whether anything writes it again.
    std::filesystem::remove(dir / "dataset.json");
    samples.flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json")) << "the flush wrote a save already written";

    // Queued but not yet run: the flush runs it, once, on the calling thread.
    samples.add(event(6), "z0");
    scheduler.advance(0.41);
    ASSERT_EQ(background.pending(), 1u);
    samples.flush();
    EXPECT_EQ(storedDataset().samples.size(), 2u);
    std::filesystem::remove(dir / "dataset.json");
    settle();
    samples.flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json"));
}

TEST_F(SampleSaving, LoadingSetsTheNextIdAfterTheLargestAndStepsOverTakenIdsAtTheTop) {
    struct Case {
        std::vector<std::int64_t> ids;
        std::int64_t next;
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        {{}, 1},       {{3, 9, 4}, 10},  {{1, 2, max}, 3},
        {{2, max}, 1}, {{max - 1}, max}, // the run's next ids pass the maximum: the smallest unused ones
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        Dataset d;
        for (auto id : c.ids) {
            TapSample s;
            s.id = id;
            s.label = "z1";
            s.peakG = 5;
            s.g = StoredRows(kWindowRows, {0, 0, 0});
            s.a = s.g;
            d.samples.push_back(s);
        }
        writeDataset(d);
        auto& samples = make();
        samples.add(event(5), "z0");
        EXPECT_EQ(samples.dataset().samples.back().id, c.next);
        samples.add(event(5), "z0");
        EXPECT_NE(samples.dataset().samples.back().id, c.next);
        EXPECT_GT(samples.dataset().samples.back().id, 0);
        for (std::size_t i = 0; i + 1 < samples.dataset().samples.size(); ++i)
            EXPECT_NE(samples.dataset().samples[i].id, samples.dataset().samples.back().id) << "ids are never repeated";
        settle();
        this->samples.reset();
        std::filesystem::remove(dir / "dataset.json");
    }
}

TEST_F(SampleSaving, CountsSplitEachZoneIntoUsableAndSoftTaps) {
    Dataset d;
    auto add = [&](std::string label, double peak) {
        TapSample s;
        s.id = static_cast<std::int64_t>(d.samples.size()) + 1;
        s.label = std::move(label);
        s.peakG = peak;
        d.samples.push_back(s);
    };
    add("z0", 2.0);
    add("z0", 5.0);
    add("z1", 3.5);
    add("noise", 0.1);
    add("z1", 3.4999);
    writeDataset(d);
    config.autoTapStrength = false;
    config.minTapStrength = 3.5;
    auto& samples = make();
    EXPECT_EQ(samples.minTapStrength(), 3.5);
    EXPECT_EQ(samples.dataset().count("z0"), 2);
    EXPECT_EQ(samples.usableCount("z0"), 1);
    EXPECT_EQ(samples.usableCount("z1"), 1) << "a tap exactly at the minimum is usable";
    EXPECT_EQ(samples.dataset().count("noise"), 1);
    EXPECT_EQ(samples.usableCount("noise"), 1);
    EXPECT_EQ(samples.softTapCount(), 2);
    EXPECT_EQ(samples.countedZoneTaps(), 2);
}

// The data directory on a small disk of its own, full from the start: every save fails until the test makes room.
class SampleSavingOnAFullDisk : public SampleSaving {
protected:
    ScopedLogCapture log;
    SmallDisk disk{dir.path(), 256 * 1024};

    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << "no disk of its own for the data directory: " << disk.error();
        disk.fill();
    }
    // Three taps whose save fails.
    Samples& threeTapsOnTheFullDisk() {
        auto& samples = make();
        for (double peak : {5.0, 6.0, 7.0})
            samples.add(event(peak), "z0");
        scheduler.advance(0.41);
        settle();
        EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json"));
        return samples;
    }
};

TEST_F(SampleSavingOnAFullDisk, TapsWhoseSaveFailedReachTheDiskOnceThereIsRoom) {
    struct Case {
        std::string name;
        std::function<void(Samples&)> then; // after room was made
        std::size_t stored;
    };
    const std::vector<Case> cases{
        {"a while later", [&](Samples&) { scheduler.advance(1.01), settle(); }, 3},
        {"with the next change", [&](Samples& s) { s.add(event(8), "z1"), scheduler.advance(0.41), settle(); }, 4},
        {"at the exit's flush", [](Samples& s) { s.flush(); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        auto& samples = threeTapsOnTheFullDisk();
        EXPECT_EQ(log->count("Couldn't save dataset.json: No space left on device"), 1);
        disk.makeRoom();
        c.then(samples);
        EXPECT_EQ(storedDataset().samples.size(), c.stored);
        this->samples.reset();
        std::filesystem::remove(dir / "dataset.json");
        disk.fill();
    }
}

// A save that keeps failing is tried again after waits of 1, 2, 4 … s, never more than a minute, and its failure
// is logged once.
TEST_F(SampleSavingOnAFullDisk, AFailedSaveIsTriedAgainAfterWaitsThatDoubleUpToAMinute) {
    const double start = scheduler.now();
    // Moves to `t` s after the start and runs what falls due: the number of saves tried.
    const auto triesUntil = [&](double t) {
        scheduler.advance(start + t - scheduler.now());
        const int tried = background.runAll();
        scheduler.runPosted();
        return tried;
    };
    threeTapsOnTheFullDisk();
    double last = 0.41; // when the last try failed
    for (double wait : {1, 2, 4, 8, 16, 32, 60, 60}) {
        SCOPED_TRACE(wait);
        EXPECT_EQ(triesUntil(last + wait - 0.01), 0);
        last += wait + 0.01;
        EXPECT_EQ(triesUntil(last), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "dataset.json"));
    disk.makeRoom();
    EXPECT_EQ(triesUntil(last + 59.99), 0);
    EXPECT_EQ(triesUntil(last + 60.01), 1);
    EXPECT_EQ(storedDataset().samples.size(), 3u);
    EXPECT_EQ(log->count("Couldn't save dataset.json"), 1);
    EXPECT_TRUE(log->contains("Saved dataset.json, which couldn't be saved before"));
    EXPECT_EQ(triesUntil(last + 1000), 0) << "a save that landed is not tried again";
}

// Through the model: deleting and clearing reach the training too.
class ModelSamples : public ModelFixture {
protected:
    void writeDataset(const Dataset& dataset) { store().save(dataset); }
    Dataset storedDataset() { return store().loadDataset(); }
};

TEST_F(ModelSamples, DeletingALabelSavesAndTrainsAndClearingKeepsGridActionsAndIds) {
    writeDataset(synthetic::dataset(Grid{2, 3}, 3, 2));
    auto& app = makeModel();
    app.deleteSamples("z9");
    EXPECT_TRUE(app.isTraining()) << "a label without samples still trains";
    settle();
    app.deleteSamples("z0");
    EXPECT_EQ(app.count("z0"), 0);
    scheduler.advance(0.5);
    settle();
    EXPECT_EQ(storedDataset().samples.size(), app.dataset().samples.size());
    ASSERT_TRUE(app.isTrained());

    const auto actions = app.config().actions;
    app.retrain();
    app.clearData();
    EXPECT_FALSE(app.isTraining());
    settle();
    EXPECT_FALSE(app.isTrained()) << "the training running before the clear is dropped";
    EXPECT_FALSE(app.report());
    EXPECT_EQ(app.grid(), (Grid{2, 3}));
    EXPECT_EQ(app.config().actions, actions);
    scheduler.advance(0.5);
    settle();
    EXPECT_TRUE(storedDataset().samples.empty());
}

} // namespace
} // namespace pelmix::test
