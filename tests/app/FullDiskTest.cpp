// The model's saves on a data directory whose disk is full: the configuration and the taps of a profile switched
// away from reach the disk once it has room again, and what never did is named at the exit.
#include "app/ModelFixture.h"
#include "app/StoredTaps.h"
#include "fakes/SmallDisk.h"

#include <functional>

namespace pelmix::test {
namespace {

class SavesOnAFullDisk : public ModelFixture {
protected:
    SmallDisk disk{dir.path(), 256 * 1024};

    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << "no disk of its own for the data directory: " << disk.error();
    }

    // Desk ("default") in use, and Lap.
    AppModel& twoProfiles() {
        AppConfig config;
        config.profiles = {Profile{.id = "default", .name = "Desk"}, Profile{.id = "lap", .name = "Lap"}};
        store().save(config);
        return makeModel();
    }
    void addTaps(AppModel& app, int count) {
        for (int i = 0; i < count; ++i)
            app.samples().add(sampleEvent(storedTap(i + 1, "z1", 6), i + 1, 1000, wallNow), "z1");
    }
};

TEST_F(SavesOnAFullDisk, AConfigurationChangedWhileTheDiskIsFullReachesItOnceThereIsRoom) {
    const std::vector<std::pair<std::string, std::function<void(AppModel&)>>> cases{
        {"a while later", [&](AppModel&) { scheduler.advance(1.01), settle(); }},
        {"at the exit", [](AppModel& app) { app.flushSave(); }},
    };
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        auto& app = makeModel();
        ASSERT_TRUE(store().loadConfig().enabled);
        disk.fill();
        AppConfig config = app.config();
        config.enabled = false;
        app.setConfig(config);
        EXPECT_TRUE(store().loadConfig().enabled);
        disk.makeRoom();
        then(app);
        EXPECT_FALSE(store().loadConfig().enabled);
        model.reset();
        std::filesystem::remove(store().configURL());
    }
}

TEST_F(SavesOnAFullDisk, TapsOfAProfileSwitchedAwayFromWhileTheDiskIsFullReachItOnceThereIsRoom) {
    struct Case {
        std::string name;
        std::function<void(AppModel&)> then;
        bool configurationToo; // the switch's configuration is tried again too (a tap is no change of it)
    };
    const std::vector<Case> cases{
        {"a while later", [&](AppModel&) { scheduler.advance(1.01), settle(); }, true},
        {"with a change of the other profile", [&](AppModel& app) { addTaps(app, 1), scheduler.advance(0.41), settle(); },
         false},
        {"at the exit", [](AppModel& app) { app.flushSave(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = twoProfiles();
        disk.fill();
        addTaps(app, 3);
        app.switchProfile("lap");
        ASSERT_EQ(app.config().activeProfileID, "lap");
        settle();
        EXPECT_TRUE(store().loadDataset().samples.empty());
        disk.makeRoom();
        c.then(app);
        EXPECT_EQ(store().loadDataset().samples.size(), 3u);
        if (c.configurationToo) {
            EXPECT_EQ(store().loadConfig().activeProfileID, "lap");
        }
        model.reset();
        std::filesystem::remove(store().datasetURL());
        std::filesystem::remove(store().datasetURL("lap"));
    }
}

// A deleted profile's save that failed is never tried again: it would bring the file back.
TEST_F(SavesOnAFullDisk, ADeletedProfilesFailedSaveIsDropped) {
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "xdg-data").c_str()};
    auto& app = twoProfiles();
    app.switchProfile("lap");
    disk.fill();
    addTaps(app, 3);
    app.switchProfile("default");
    app.deleteProfile("lap");
    disk.makeRoom();
    scheduler.advance(1.01);
    settle();
    app.flushSave();
    EXPECT_FALSE(std::filesystem::exists(store().datasetURL("lap")));
    EXPECT_EQ(app.config().profiles.size(), 1u);
    EXPECT_EQ(store().loadConfig().profiles.size(), 1u);
}

TEST_F(SavesOnAFullDisk, WhatNeverLandedIsNamedAtTheExit) {
    auto& app = twoProfiles();
    disk.fill();
    addTaps(app, 3);
    app.switchProfile("lap");
    settle();
    log->clear();
    app.flushSave();
    EXPECT_TRUE(log->contains("Couldn't save dataset.json before the exit: its changes since the last save are lost"));
    EXPECT_TRUE(log->contains("Couldn't save config.json before the exit"));
    EXPECT_EQ(log->count("before the exit"), 2);
}

} // namespace
} // namespace pelmix::test
