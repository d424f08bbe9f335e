/*
 * Drives the model's profile handling: switching, adding, renaming, deleting and calibrating. Each
 * test stores a config, and datasets where it needs them, in its own folder, makes a model on
 * them, calls it and then compares the model's state, the files and the log. Trainings finish only
 * when settle() is called and debounced work waits for the scheduler, so the order of these calls
 * decides what a check can see. Refusals are tested by showing that the config, the files and the
 * log stay as they were.
 */
#include "app/ModelFixture.h"
#include "app/StoredTaps.h"

#include <filesystem>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

// The base class is built before dataHome, so dir is already valid when the variable is set, and
// the variable is in place before a test body makes its model.
class Profiles : public ModelFixture {
protected:
    // Deleted datasets go to a Trash inside the test's folder.
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "xdg-data").c_str()};

    // Takes the bare file name, since the Trash keeps its files flat under Trash/files.
    fs::path trashed(const std::string& name) const { return dir / "xdg-data" / "Trash" / "files" / name; }

    // The callers give each profile a different minConfidence, so a test can tell from that one
    // value whose settings are live. The actions are those of a 2×2 grid unless a caller passes
    // its own map, as Lap does with an empty one.
    static ProfileSettings settings(double minConfidence, ActionMap actions = ZoneAction::defaults(Grid{2, 2})) {
        ProfileSettings s;
        s.autoTapStrength = false;
        s.minConfidence = minConfidence;
        s.actions = std::move(actions);
        return s;
    }

    // Desk ("default", dataset.json), Lap, Sofa and Bed, with the one at `active` in use.
    AppConfig fourProfiles(std::size_t active = 0) {
        AppConfig config;
        config.profiles = {
            Profile{.id = "default", .name = "Desk", .settings = settings(0.6)},
            Profile{.id = "lap", .name = "Lap", .symbol = "sofa", .settings = settings(0.8, {})},
            Profile{.id = "sofa", .name = "Sofa", .settings = settings(0.7)},
            Profile{.id = "bed", .name = "Bed", .settings = settings(0.65)},
        };
        // The live settings must match the profile in use, so both come from the same entry:
        // active = 3 gives the id "bed" and a minConfidence of 0.65. The index is not checked and
        // must be below 4.
        config.activeProfileID = config.profiles[active].id;
        config.setProfileSettings(config.profiles[active].settings);
        return config;
    }

    // Everything is written before the model is made, because the model starts from what is
    // stored. The map's keys are profile ids: "default" ends up in dataset.json, the others in
    // profiles/<id>.json.
    AppModel& makeModelWith(const AppConfig& config, const std::map<std::string, Dataset>& datasets) {
        store().save(config);
        for (const auto& [id, dataset] : datasets)
            store().save(dataset, id);
        return makeModel();
    }

    // Counts messages, not occurrences: each comparison adds 0 or 1. The search is case-sensitive,
    // so "Profile " finds the line of a switch but not "Added profile" or "Deleted profile".
    int logCount(const std::string& fragment) const {
        int n = 0;
        for (const auto& message : log->messages())
            n += message.find(fragment) != std::string::npos;
        return n;
    }
};

TEST_F(Profiles, SwitchingWritesThePendingSaveDropsTheTrainingAndLoadsTheOtherDataset) {
    auto& app = makeModelWith(fourProfiles(), {{"default", storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}, {"z2", 5}})},
                                               {"lap", storedDataset({2, 3}, {{"noise", 3}})}});
    app.deleteSamples("z2"); // a pending save and a training under way
    AppConfig config = app.config();
    config.minTapStrength = 3.0; // a pending debounced training
    app.setConfig(config);
    ASSERT_TRUE(app.isTraining());

    app.switchProfile("lap");
    // Of the 15 stored taps the five of z2 are gone, which leaves 10. The scheduler has not moved
    // since the deletion, so the switch itself must have written the save that was waiting.
    EXPECT_EQ(store().loadDataset("default").samples.size(), 10u);
    EXPECT_EQ(app.config().activeProfileID, "lap");
    EXPECT_EQ(app.config().minConfidence, 0.8);
    // Lap was stored with an empty action map, so loading it fills in the defaults, and for the
    // 2×3 grid of its dataset rather than for Desk's 2×2.
    EXPECT_EQ(app.config().actions, ZoneAction::defaults(Grid{2, 3}));
    EXPECT_EQ(store().loadConfig().activeProfileID, "lap");
    EXPECT_EQ(app.grid(), (Grid{2, 3}));
    EXPECT_EQ(labelsOf(app.dataset()), (std::vector<std::string>{"noise", "noise", "noise"}));
    EXPECT_TRUE(app.recent().empty());
    EXPECT_FALSE(app.isTraining());
    EXPECT_TRUE(log->contains("Profile Lap: 3 taps on 2×3"));

    // Gives the dropped work every chance to show up: the debounce time passes and the background
    // work runs out. A result of Desk's training arriving now would be attached to Lap's taps.
    scheduler.advance(1);
    settle();
    EXPECT_FALSE(app.isTrained());
    EXPECT_FALSE(app.report());
    EXPECT_FALSE(log->contains("Trained "));
}

TEST_F(Profiles, ASwitchTrainsTheNewProfileAndCountsEveryLoadedSample) {
    // Four zones with 7 taps and two with 6 make 28 + 12 = 40, and 12 noise taps bring the dataset
    // to 52. The log line gives all 52, while the profile's own count is the 40 without noise.
    std::vector<TapRun> runs;
    for (int zone = 0; zone < 6; ++zone)
        runs.push_back({zoneLabel(zone), zone < 4 ? 7 : 6});
    runs.push_back({"noise", 12});
    auto& app = makeModelWith(fourProfiles(), {{"lap", storedDataset({2, 3}, runs)}});
    app.switchProfile("lap");
    EXPECT_TRUE(log->contains("Profile Lap: 52 taps on 2×3"));
    EXPECT_TRUE(app.isTraining());
    settle();
    ASSERT_TRUE(app.isTrained());
    const Profile lap = *app.config().activeProfile();
    EXPECT_EQ(lap.taps, 40);
    // The stored entry for Lap named no grid; the training fills it in from the dataset, together
    // with the count and the accuracy.
    EXPECT_EQ(lap.grid, (Grid{2, 3}));
    EXPECT_EQ(lap.accuracy, app.accuracy());
}

TEST_F(Profiles, SwitchesThatDoNotApplyChangeNothing) {
    auto& app = makeModelWith(fourProfiles(), {{"default", storedDataset({2, 2}, {{"z0", 5}})}});
    // The file's text is kept so that the refused switches can be shown to have left the stored
    // config alone, not only the one in memory.
    const std::string before = readText(dir / "config.json");
    app.switchProfile("default");
    app.switchProfile("nobody");
    app.switchProfile("Lap"); // names are not ids
    app.startCalibration();
    // "lap" is a valid id here; only the running calibration stands in the way.
    app.switchProfile("lap");
    EXPECT_EQ(app.config().activeProfileID, "default");
    EXPECT_EQ(app.dataset().samples.size(), 5u);
    EXPECT_EQ(readText(dir / "config.json"), before);
    EXPECT_EQ(logCount("Profile "), 0);
    EXPECT_FALSE(app.canChangeProfile());
    app.endCalibration();
    EXPECT_TRUE(app.canChangeProfile());
}

TEST_F(Profiles, AProfileWithoutAUsableDatasetStartsEmptyOnTwoByTwo) {
    auto& app = makeModelWith(fourProfiles(), {{"default", storedDataset({2, 3}, {{"z0", 5}})}});
    // The JSON breaks off in the middle of an object, so it cannot be parsed. It is written while
    // Desk is in use, and the switch has to cope with it.
    writeText(dir / "profiles" / "sofa.json", "{\"grid\": {\"rows\": 2");
    app.switchProfile("sofa");
    // Desk is on 2×3, so this also shows that the old profile's grid is not carried over.
    EXPECT_EQ(app.grid(), (Grid{2, 2}));
    EXPECT_TRUE(app.dataset().samples.empty());
    // The unreadable file no longer lies where the profile's dataset belongs, so a later load does
    // not meet it again.
    EXPECT_FALSE(fs::exists(dir / "profiles" / "sofa.json"));
    EXPECT_TRUE(log->contains("Profile Sofa: 0 taps on 2×2"));

    app.switchProfile("lap"); // no file at all; its stored actions are empty
    EXPECT_TRUE(app.dataset().samples.empty());
    EXPECT_EQ(app.config().actions, ZoneAction::defaults(Grid{2, 2}));
}

TEST_F(Profiles, TheFirstProfileAddedWithCopiedTapsStoresTheOneInUseFirst) {
    // This config lists no profiles. The one in use exists only as the live settings and
    // dataset.json, so adding a second must first give it an entry of its own.
    AppConfig config;
    config.autoTapStrength = false;
    config.actions = ZoneAction::defaults(Grid{2, 2});
    auto& app = makeModelWith(
        config, {{"default", storedDataset({2, 2}, {{"z0", 5}, {"z1", 5}, {"z1", 2, 2.0}, {"noise", 2}})}});
    app.retrain();
    settle();
    ASSERT_TRUE(app.accuracy());
    const auto accuracy = app.accuracy();
    // Taken before the addition, because afterwards the new profile is the active one.
    const ProfileSettings live = app.config().profileSettings();

    const auto added = app.addProfile(" Lap ", "sofa", true);
    ASSERT_TRUE(added);
    const auto& profiles = app.config().profiles;
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].id, "default");
    EXPECT_EQ(profiles[0].name, "Default");
    EXPECT_EQ(profiles[0].symbol, "laptopcomputer");
    EXPECT_EQ(profiles[0].settings, live);
    EXPECT_EQ(profiles[0].grid, (Grid{2, 2}));
    // The dataset holds 5 + 5 + 2 + 2 = 14 taps. The count of 10 leaves out the two noise taps and
    // the two z1 taps made with the extra 2.0.
    EXPECT_EQ(profiles[0].taps, 10);
    EXPECT_EQ(profiles[0].accuracy, accuracy);
    EXPECT_EQ(profiles[1].id, added->id);
    EXPECT_EQ(profiles[1].name, "Lap");
    EXPECT_EQ(profiles[1].symbol, "sofa");
    EXPECT_EQ(profiles[1].settings, live);
    EXPECT_EQ(profiles[1].taps, 10);
    EXPECT_TRUE(Profile::isValidID(added->id));

    // The copy takes all 14 samples, including the four that the count above leaves out.
    EXPECT_EQ(store().loadDataset(added->id).samples.size(), 14u);
    EXPECT_TRUE(fs::exists(dir / "profiles" / (added->id + ".json")));
    EXPECT_TRUE(log->contains("Added profile Lap (copied taps)"));
    EXPECT_EQ(app.config().activeProfileID, added->id);
    // Nothing about the addition waits for a later save: the stored config already equals the live
    // one.
    EXPECT_EQ(store().loadConfig(), app.config());
    // Only taps and settings are copied, not the trained result, so the new profile trains for
    // itself.
    EXPECT_TRUE(app.isTraining());
    settle();
    EXPECT_TRUE(app.isTrained());
}

TEST_F(Profiles, AProfileAddedToCalibrateStartsEmptyOnTheCurrentGrid) {
    auto& app = makeModelWith(fourProfiles(), {{"default", storedDataset({2, 3}, {{"z0", 5}, {"z1", 5}})}});
    app.retrain();
    settle();
    const auto added = app.addProfile("Kitchen", "house", false);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->taps, 0);
    EXPECT_FALSE(added->accuracy);
    // The new profile takes over the 2×3 grid in use, not the 2×2 that a profile without a dataset
    // falls back to.
    EXPECT_EQ(added->grid, (Grid{2, 3}));
    EXPECT_EQ(app.config().profiles.size(), 5u);
    EXPECT_EQ(app.config().profiles.back().name, "Kitchen");
    const Dataset file = store().loadDataset(added->id);
    EXPECT_EQ(file.grid, (Grid{2, 3}));
    EXPECT_TRUE(file.samples.empty());
    EXPECT_TRUE(log->contains("Added profile Kitchen (to calibrate)"));
    EXPECT_EQ(app.config().activeProfileID, added->id);
    EXPECT_TRUE(app.dataset().samples.empty());
    EXPECT_FALSE(app.isTrained());
    // With no samples there is nothing to train on, so the switch must not have queued any work.
    EXPECT_EQ(background.pending(), 0u);
}

TEST_F(Profiles, AddingIsRefusedForABadNameOrDuringACalibration) {
    auto& app = makeModelWith(fourProfiles(), {});
    const std::string before = readText(dir / "config.json");
    // In order: empty, only white space, 25 letters and so too long, then three names already
    // taken. "desk" and "Dèsk" clash with Desk because case and accents do not count, and " Lap"
    // clashes with Lap once it is trimmed.
    for (const char* name : {"", " \n\t", "abcdefghijklmnopqrstuvwxy", "desk", "Dèsk", " Lap"})
        EXPECT_FALSE(app.addProfile(name, "house", false)) << name;
    app.startCalibration();
    EXPECT_FALSE(app.addProfile("Kitchen", "house", false));
    EXPECT_EQ(readText(dir / "config.json"), before);
    // No dataset was stored at the start, so this folder would exist only if a refused call had
    // written a file.
    EXPECT_FALSE(fs::exists(dir / "profiles"));
    EXPECT_EQ(logCount("Added profile"), 0);
}

TEST_F(Profiles, RenamingTrimsAndWorksDuringACalibration) {
    auto& app = makeModelWith(fourProfiles(), {});
    // A new name or symbol leaves the taps alone, so unlike adding, switching and deleting it is
    // allowed while a calibration runs.
    app.startCalibration();
    app.updateProfile("lap", "\t Couch  \n", "bed.double");
    EXPECT_EQ(app.config().profiles[1].name, "Couch");
    EXPECT_EQ(app.config().profiles[1].symbol, "bed.double");
    EXPECT_EQ(store().loadConfig().profiles[1].name, "Couch");
    app.updateProfile("lap", "COUCH", "sofa"); // its own name in other letters
    EXPECT_EQ(app.config().profiles[1].name, "COUCH");

    // The whole config is compared, so a refused call that changed some other profile or field
    // would show as well.
    const AppConfig before = app.config();
    app.updateProfile("lap", "desk", "sofa"); // another profile's name
    app.updateProfile("lap", "", "sofa");
    app.updateProfile("nobody", "Attic", "house");
    EXPECT_EQ(app.config(), before);
    EXPECT_TRUE(app.calibration());
}

TEST_F(Profiles, DeletingTheActiveProfileSwitchesToItsNeighbourAndTrashesItsFile) {
    struct Case {
        std::size_t active;
        std::string deleted;
        std::string activeAfter;
    };
    // The first active profile hands over to the one after it, the last to the one before it.
    // Deleting Sofa while Desk is in use changes nothing about which profile is active.
    for (const Case& c : std::vector<Case>{{0, "default", "lap"}, {3, "bed", "sofa"}, {0, "sofa", "default"}}) {
        SCOPED_TRACE(c.deleted);
        // Empties the Trash between the cases, so a file from an earlier one cannot satisfy the
        // check at the end.
        fs::remove_all(dir / "xdg-data");
        std::map<std::string, Dataset> datasets;
        for (const char* id : {"default", "lap", "sofa", "bed"})
            datasets[id] = storedDataset({2, 2}, {{"z0", 3}});
        auto& app = makeModelWith(fourProfiles(c.active), datasets);
        // The log line carries the name, not the id, and the name must be looked up while the
        // profile still exists.
        std::string name;
        for (const auto& p : app.config().profiles)
            if (p.id == c.deleted)
                name = p.name;
        const bool wasActive = app.config().activeProfileID == c.deleted;
        // A save of the active profile's dataset that is already queued when the profile goes.
        app.deleteSamples("z9");
        scheduler.advance(0.4);
        log->clear();

        app.deleteProfile(c.deleted);
        EXPECT_EQ(app.config().activeProfileID, c.activeAfter);
        EXPECT_EQ(app.config().profiles.size(), 3u);
        EXPECT_EQ(store().loadConfig().profiles.size(), 3u);
        // The line of a switch appears only if the deleted profile was the one in use.
        EXPECT_EQ(logCount("Profile "), wasActive ? 1 : 0);
        EXPECT_TRUE(log->contains("Deleted profile " + name));
        settle();
        const fs::path file = store().datasetURL(c.deleted);
        // Checked after settle(): if the queued save still ran after the deletion, it would bring
        // the file back.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::exists(trashed(file.filename().string())));
    }
}

TEST_F(Profiles, DeletingIsRefusedForTheLastProfileAnUnknownIdOrDuringACalibration) {
    AppConfig one;
    one.profiles = {Profile{.id = "default", .name = "Desk"}};
    auto& single = makeModelWith(one, {{"default", storedDataset({2, 2}, {{"z0", 3}})}});
    single.deleteProfile("default");
    settle();
    EXPECT_EQ(single.config().profiles.size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "dataset.json"));

    auto& app = makeModelWith(fourProfiles(), {{"sofa", storedDataset({2, 2}, {{"z0", 3}})}});
    app.deleteProfile("nobody");
    app.startCalibration();
    app.deleteProfile("sofa");
    settle();
    EXPECT_EQ(app.config().profiles.size(), 4u);
    EXPECT_TRUE(fs::exists(dir / "profiles" / "sofa.json"));
    EXPECT_EQ(logCount("Deleted profile"), 0);
}

TEST_F(Profiles, CalibratingAProfileSwitchesToItFirst) {
    auto& app = makeModelWith(fourProfiles(), {{"lap", storedDataset({2, 3}, {{"noise", 2}})}});
    // Desk is already in use, so the calibration starts without a switch and without its log line.
    app.calibrateProfile("default");
    EXPECT_EQ(logCount("Profile "), 0);
    ASSERT_TRUE(app.calibration());
    // Desk has no dataset and so starts on 2×2: four zones with 15 taps each make 60.
    EXPECT_EQ(app.calibration()->sequence.size(), 4u * 15u);
    app.endCalibration();

    app.calibrateProfile("lap");
    EXPECT_EQ(app.config().activeProfileID, "lap");
    ASSERT_TRUE(app.calibration());
    EXPECT_EQ(app.calibration()->grid, (Grid{2, 3}));

    app.calibrateProfile("sofa"); // another profile while one calibrates
    EXPECT_EQ(app.config().activeProfileID, "lap");
    EXPECT_EQ(app.calibration()->grid, (Grid{2, 3}));

    app.endCalibration();
    // Must not fall back to calibrating Lap, which is still the profile in use.
    app.calibrateProfile("nobody");
    EXPECT_FALSE(app.calibration());
}

} // namespace
} // namespace pelmix::test
