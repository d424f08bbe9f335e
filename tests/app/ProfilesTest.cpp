/*
 * Drives the profile operations directly and judges them by the configuration, the samples, the
 * log and the files they leave behind. The operations and the tests share one `config`: the
 * operations get its address and hand back changed copies through a setter, which appends each to
 * `set` before storing it. The length of `set` is therefore the number of changes, and setup code
 * that assigns to `config` itself isn't counted. Tests that need several profiles call
 * fourProfiles() first, because it rebuilds the configuration, loads the matching samples and
 * empties `set`.
 */
#include "app/AppParts.h"
#include "app/Profiles.h"

#include <filesystem>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

// The profile operations on their own, over the collaborators of a data directory and a tap road; the
// configuration setter records every configuration it is given.
class ProfilesAlone : public AppParts {
protected:
    std::vector<AppConfig> set; // every configuration given to the setter, in order
    // Declared after `set` and before `profiles`: members are built in this order, so both exist
    // when the operations receive the address and the setter, and both outlive them.
    TapRoad road{roadServices()};
    Profiles profiles{{.config = &config,
                       .setConfig =
                           [this](const AppConfig& next) {
                               set.push_back(next);
                               config = next;
                           },
                       .samples = &samples,
                       .training = &training,
                       .calibration = &calibration,
                       .road = &road}};

    // Each profile gets a different confidence, so `config.minConfidence` tells after a switch
    // whose settings are in force. An explicit `{}` for the actions overrides the default and
    // stands for a profile that stores none.
    static ProfileSettings settings(double minConfidence, ActionMap actions = ZoneAction::defaults(Grid{2, 2})) {
        ProfileSettings s;
        s.minConfidence = minConfidence;
        s.actions = std::move(actions);
        return s;
    }

    // Desk ("default"), Lap (no actions stored), Sofa and Bed, with the one at `active` in use; each summary as an
    // empty 2×2 dataset gives it, so a switch to one of them changes the configuration once.
    void fourProfiles(std::size_t active = 0) {
        config = AppConfig();
        config.profiles = {
            Profile{.id = "default", .name = "Desk", .settings = settings(0.6)},
            Profile{.id = "lap", .name = "Lap", .symbol = "sofa", .settings = settings(0.8, {})},
            Profile{.id = "sofa", .name = "Sofa", .settings = settings(0.7)},
            Profile{.id = "bed", .name = "Bed", .settings = settings(0.65)},
        };
        // The grid belongs to the summary. Left unset, it would differ from that of the empty
        // dataset and add changes to a switch.
        for (auto& p : config.profiles)
            p.grid = Grid{2, 2};
        config.activeProfileID = config.profiles[active].id;
        // The settings in use are a copy beside the profile list, so they have to be brought in
        // line with the active profile by hand here, as do the samples below.
        config.setProfileSettings(config.profiles[active].settings);
        samples.load(config.activeProfileID);
        // Comes last, so that a test counts from this point even when an earlier case of its loop
        // has left entries.
        set.clear();
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& p : config.profiles)
            out.push_back(p.id);
        return out;
    }
};

TEST_F(ProfilesAlone, ASwitchIsOneConfigurationChangeThatEmptiesTheRecentTapsAndLogsOnce) {
    fourProfiles();
    // A gated tap gets into the recent list without a trained model, which gives the switch
    // something to empty.
    TapEvent gated;
    gated.id = 7;
    gated.gated = "lid moved";
    road.handle(gated);
    ASSERT_EQ(road.recent().size(), 1u);
    log->clear();

    profiles.switchTo("lap");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(config.activeProfileID, "lap");
    EXPECT_EQ(config.minConfidence, 0.8);
    EXPECT_EQ(config.actions, ZoneAction::defaults(Grid{2, 2})) << "a profile without actions gets the grid's";
    EXPECT_TRUE(road.recent().empty());
    EXPECT_EQ(logged("Profile Lap: 0 taps on 2×2"), 1) << ::testing::PrintToString(log->messages());
}

TEST_F(ProfilesAlone, ASwitchToAProfileOfOneLabelNotesItsSummaryAtOnce) {
    // Saved under the id of Sofa, so the three taps are loaded only by the switch, while the
    // summary in the configuration still lacks them.
    Store(dir.path()).save(storedDataset({2, 2}, {{"z0", 3}}), "sofa");
    fourProfiles();
    profiles.switchTo("sofa");
    EXPECT_EQ(config.activeProfileID, "sofa");
    EXPECT_EQ(config.profiles[2].taps, 3);
    // Only the number of taps differs, from none to 3, yet the grid, already 2×2, is written as
    // well: one difference stores all three parts, so 1 + 3 = 4.
    EXPECT_EQ(set.size(), 4u) << "the switch, then grid, taps and accuracy";
    EXPECT_FALSE(training.isTraining());
}

TEST_F(ProfilesAlone, SwitchesThatDoNotApplyChangeNothing) {
    fourProfiles(2);
    // Sofa is already active and "nobody" doesn't exist. Both are tried before the calibration
    // starts, as afterwards the calibration alone would be enough to refuse them.
    profiles.switchTo("sofa");
    profiles.switchTo("nobody");
    calibration.start(std::nullopt, 15, 5);
    EXPECT_FALSE(profiles.canChange());
    profiles.switchTo("lap");
    profiles.calibrate("bed");
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(config.activeProfileID, "sofa");
    EXPECT_EQ(logged("Profile "), 0);
}

TEST_F(ProfilesAlone, DeletingTrashesTheFileAndSwitchesFromTheActiveProfileToItsNeighbourFirst) {
    struct Case {
        std::size_t active;
        std::string deleted;
        std::string activeAfter;
        std::vector<std::string> left;
    };
    // The neighbour is the profile before the deleted one, or the one after it when the first
    // goes: Sofa at 2 gives way to Lap at 1, Desk at 0 to Lap as well. In the last row the deleted
    // profile isn't active, so Desk stays in use.
    for (const Case& c : std::vector<Case>{
             {0, "default", "lap", {"lap", "sofa", "bed"}},
             {2, "sofa", "lap", {"default", "lap", "bed"}},
             {3, "bed", "sofa", {"default", "lap", "sofa"}},
             {0, "sofa", "default", {"default", "lap", "bed"}},
         }) {
        SCOPED_TRACE(c.deleted);
        // Sofa is deleted in two of the cases. Emptying the trash makes sure that the file found
        // there comes from the current one.
        fs::remove_all(dir / "xdg-data");
        const Store store(dir.path());
        store.save(storedDataset({2, 2}, {{"z0", 2}}), c.deleted);
        fourProfiles(c.active);
        // Has to be read before the removal, which changes the active id.
        const bool wasActive = config.activeProfileID == c.deleted;
        log->clear();
        profiles.remove(c.deleted);
        // Queued work runs before the files are looked at, so a late save that brought the deleted
        // file back would be noticed.
        settle();
        const fs::path file = store.datasetURL(c.deleted);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::exists(dir / "xdg-data" / "Trash" / "files" / file.filename()));
        EXPECT_EQ(config.activeProfileID, c.activeAfter);
        EXPECT_EQ(ids(), c.left);
        // A switch logs "Profile …" with a capital letter, so the "Deleted profile" line isn't
        // counted here.
        EXPECT_EQ(logged("Profile "), wasActive ? 1 : 0);
        EXPECT_EQ(logged("Deleted profile "), 1);
    }
}

TEST_F(ProfilesAlone, DeletingIsRefusedForTheLastProfileAnUnknownIdOrDuringACalibration) {
    config.profiles = {Profile{.id = "default", .name = "Desk"}};
    profiles.remove("default");
    EXPECT_EQ(ids(), std::vector<std::string>{"default"}) << "the last profile stays";

    fourProfiles();
    profiles.remove("nobody");
    calibration.start(std::nullopt, 15, 5);
    // Tried for an inactive and for the active profile, since only the second would also need a
    // switch.
    profiles.remove("lap");
    profiles.remove("default");
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(ids(), (std::vector<std::string>{"default", "lap", "sofa", "bed"}));
    EXPECT_EQ(logged("Deleted profile"), 0);
}

TEST_F(ProfilesAlone, RenamingTakesTheTrimmedNameUnlessItIsEmptyTooLongOrAnothersName) {
    struct Case {
        std::string name;
        std::string stored; // the name afterwards
    };
    // Each row renames Lap and offers the symbol "bed". The limit is 24 characters after trimming:
    // 24 are taken, 25 are not.
    for (const Case& c : std::vector<Case>{
             {"  Couch \n", "Couch"},
             {"lap", "lap"}, // its own name in other letter case
             {"desk", "Lap"},
             {"Café", "Café"},
             {"  \t", "Lap"},
             {"", "Lap"},
             {std::string(24, 'x'), std::string(24, 'x')},
             {std::string(25, 'x'), "Lap"},
         }) {
        SCOPED_TRACE(c.name);
        fourProfiles();
        profiles.update("lap", c.name, "bed");
        EXPECT_EQ(config.profiles[1].name, c.stored);
        // A refused name also leaves the symbol alone, so an update applies as a whole or not at
        // all. "lap" differs from "Lap" here and counts as accepted.
        EXPECT_EQ(config.profiles[1].symbol, c.stored == "Lap" ? "sofa" : "bed");
    }
    fourProfiles();
    // Gives Bed the plain spelling, so "café" can only be refused if both letter case and the
    // accent are left out of the comparison.
    config.profiles[3].name = "Cafe";
    profiles.update("lap", "café", "bed");
    EXPECT_EQ(config.profiles[1].name, "Lap") << "diacritics are ignored in the comparison";
}

TEST_F(ProfilesAlone, RenamingWorksDuringACalibrationAndLogsNothing) {
    fourProfiles();
    calibration.start(std::nullopt, 15, 5);
    // Cleared after the start of the calibration, so that only lines of the rename could be found.
    log->clear();
    profiles.update("sofa", "Couch", "sofa");
    EXPECT_EQ(config.profiles[2].name, "Couch");
    EXPECT_TRUE(log->messages().empty());
}

TEST_F(ProfilesAlone, TheFirstProfileAddedStoresTheOneInUseAsDefaultAndBecomesActive) {
    // No profile is stored yet. These 3 + 2 taps belong to the setup in use and must end up in the
    // summary of the stored Default.
    samples.set(storedDataset({2, 2}, {{"z0", 3}, {"z1", 2}}));
    // The last argument chooses between copying the current taps (true) and starting empty for a
    // calibration (false).
    const auto added = profiles.add(" Lap ", "sofa", false);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "Lap");
    EXPECT_EQ(added->symbol, "sofa");
    EXPECT_EQ(added->taps, 0);
    EXPECT_EQ(added->accuracy, std::nullopt);
    EXPECT_EQ(added->id.size(), 8u);
    ASSERT_EQ(config.profiles.size(), 2u);
    EXPECT_EQ(config.profiles[0].id, "default");
    EXPECT_EQ(config.profiles[0].name, "Default");
    EXPECT_EQ(config.profiles[0].symbol, "laptopcomputer");
    EXPECT_EQ(config.profiles[0].taps, 5);
    EXPECT_EQ(config.activeProfileID, added->id);
    EXPECT_TRUE(samples.dataset().samples.empty()) << "a profile to calibrate starts without taps";
    EXPECT_EQ(logged("Added profile Lap (to calibrate)"), 1);

    EXPECT_FALSE(profiles.add("default", "x", true)) << "the name of the stored Default, in other letter case";
    EXPECT_FALSE(profiles.add("   ", "x", true));
    calibration.start(std::nullopt, 15, 5);
    // Taken once the calibration runs. "Sofa" is a free and valid name, so the calibration is the
    // only reason left to refuse it.
    const std::size_t changes = set.size();
    EXPECT_FALSE(profiles.add("Sofa", "sofa", true));
    EXPECT_EQ(set.size(), changes);
    EXPECT_EQ(config.profiles.size(), 2u);
}

TEST_F(ProfilesAlone, AProfileAddedWithCopiedTapsKeepsTheTapsAndTheirCount) {
    // All five samples are carried over, but the summary counts just the three of "z0".
    samples.set(storedDataset({2, 2}, {{"z0", 3}, {"noise", 2}}));
    const auto added = profiles.add("Lap", "sofa", true);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->taps, 3) << "not-a-tap examples do not count";
    EXPECT_EQ(samples.dataset().samples.size(), 5u);
    EXPECT_EQ(logged("Added profile Lap (copied taps)"), 1);
}

TEST_F(ProfilesAlone, TheSummaryIsStoredOnlyWhenItDiffers) {
    fourProfiles();
    // Without a stored grid the summary differs in grid and taps; the four noise samples must not
    // raise the count above 2.
    config.profiles[0].grid = std::nullopt;
    samples.set(storedDataset({3, 3}, {{"z0", 2}, {"noise", 4}}));
    set.clear();
    profiles.noteSummary();
    EXPECT_EQ(set.size(), 3u) << "grid, taps and accuracy, one change each";
    EXPECT_EQ(config.profiles[0].grid, (Grid{3, 3}));
    EXPECT_EQ(config.profiles[0].taps, 2);
    EXPECT_EQ(config.profiles[0].accuracy, std::nullopt) << "no trained model";
    profiles.noteSummary();
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace pelmix::test
