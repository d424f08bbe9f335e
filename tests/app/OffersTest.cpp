#include "app/LoginItemSwitch.h"
#include "app/ModelFixture.h"
#include "app/UpdateOffers.h"

namespace pelmix::test {
namespace {

// Here the whole model decides what counts as busy: the guard being on or a calibration running.
class ModelOffers : public ModelFixture {};

TEST_F(ModelOffers, AnAutomaticFindWaitsWhileTheGuardIsOnOrACalibrationRuns) {
    struct Case {
        const char* name;
        bool guardOn;
        bool calibrating;
        bool userAsked;
        bool shown;
    };
    const Case cases[] = {
        {"automatic, nothing in the way", false, false, false, true},
        {"automatic, Privacy Guard on", true, false, false, false},
        {"automatic, calibrating", false, true, false, false},
        {"asked, Privacy Guard on", true, false, true, true},
        {"asked, calibrating", false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = makeModel();
        guard.active = c.guardOn;
        if (c.calibrating)
            app.startCalibration();
        // Calls made while the case was set up must not count as the answer to the find.
        windows.calls.clear();
        ASSERT_TRUE(updater.onFound);
        updater.onFound(c.userAsked);
        EXPECT_EQ(windows.calls, c.shown ? std::vector<std::string>{"update.show"} : std::vector<std::string>{});
        // Runs in each case, also where no calibration was started, so that none is left over for
        // the next.
        app.endCalibration();
    }
}

// The offers on their own: the updater, the windows and the defaults they drive, and whether the program is busy.
class Offers : public ::testing::Test {
protected:
    FakeUpdater updater;
    FakeWindows windows;
    MemoryDefaults defaults;
    // Read through a callback at the moment of a find, so a test can change it after the offers
    // are made.
    bool busy = false;

    // The offers get plain pointers to the fixture's members and a callback that holds this, so
    // they must not outlive the fixture.
    std::unique_ptr<UpdateOffers> make(bool presentsUI = true, bool automaticChecksAllowed = true) {
        return std::make_unique<UpdateOffers>(UpdateOffers::Services{
            .updater = &updater,
            .updateWindow = &windows.update,
            .settingsWindow = &windows.settings,
            .defaults = &defaults,
            .presentsUI = presentsUI,
            .automaticChecksAllowed = automaticChecksAllowed,
            .busy = [this] { return busy; },
        });
    }
};

TEST_F(Offers, AFindTheUserAskedForIsShownEvenWhileBusy) {
    struct Case {
        bool busy;
        bool userAsked;
        bool shown;
    };
    for (const auto& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.busy << c.userAsked);
        auto offers = make();
        // Set after make(), which shows that the state is asked for at each find and not kept from
        // the start.
        busy = c.busy;
        windows.calls.clear();
        ASSERT_TRUE(updater.onFound) << "the offers register as the updater's finder";
        updater.onFound(c.userAsked);
        EXPECT_EQ(windows.calls, c.shown ? std::vector<std::string>{"update.show"} : std::vector<std::string>{});
    }
}

TEST_F(Offers, AFindAfterTheOffersAreGoneShowsNothing) {
    // The offers are destroyed at once, but the updater still holds the callback they registered.
    // Calling it must do nothing rather than reach into the destroyed object.
    make().reset();
    ASSERT_TRUE(updater.onFound);
    updater.onFound(true);
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(Offers, WithoutAnInterfaceNothingIsShownOrChecked) {
    auto offers = make(false);
    // Even a find that the user asked for stays hidden when there is no interface.
    updater.onFound(true);
    offers->showUpdate();
    offers->checkForUpdates();
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(updater.calls.empty());
}

TEST_F(Offers, ACheckTheUserAsksForOpensTheWindowFirst) {
    auto offers = make();
    offers->checkForUpdates();
    EXPECT_EQ(windows.calls, std::vector<std::string>{"update.show"});
    EXPECT_EQ(updater.calls, std::vector<std::string>{"check(user)"});
    // Showing the window again is not a new request: the second call adds a window entry, while
    // the number of checks stays at one.
    offers->showUpdate();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"update.show", "update.show"}));
    EXPECT_EQ(updater.calls.size(), 1u);
}

TEST_F(Offers, AutomaticChecksFollowTheSwitchOnlyWhereAllowed) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        updater.calls.clear();
        auto offers = make(true, allowed);
        // Off comes before on, so both directions have to reach the updater, and in this order.
        // Where checks are not allowed, neither does.
        offers->followAutomaticChecks(false);
        offers->followAutomaticChecks(true);
        EXPECT_EQ(updater.calls, (allowed ? std::vector<std::string>{"stop", "start"} : std::vector<std::string>{}));
    }
}

TEST_F(ModelOffers, SwitchingAutomaticChecksActsOnlyWithoutATestDataDirectory) {
    struct Case {
        const char* name;
        bool fromEnvironment;
        bool ui;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the user's own data", false, true, {"stop", "start"}},
        {"PELMIX_DATA_DIR set", true, true, {}},
        {"no interface", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are handed over when the model is made, so they must be set first.
        dataDirFromEnvironment = c.fromEnvironment;
        presentsUI = c.ui;
        auto& app = makeModel();
        // Whatever the new model asked of the updater at its start does not belong to the
        // switching.
        updater.calls.clear();
        AppConfig config = app.config();
        config.checkForUpdates = false;
        app.setConfig(config);
        // The choice is saved in each case, also where the updater is not told about it.
        EXPECT_FALSE(store().loadConfig().checkForUpdates);
        config.checkForUpdates = true;
        app.setConfig(config);
        EXPECT_EQ(updater.calls, c.calls);
    }
}

// Adds nothing to Offers; it only groups the settings test under a name of its own.
class SettingsFocus : public Offers {};

TEST_F(SettingsFocus, ShowSettingsStoresThePaneAndFocusesOnlyAGivenZone) {
    struct Case {
        const char* name;
        std::optional<std::string> pane;
        std::optional<std::int64_t> zone;
        std::optional<ActionKind> choose;
        std::optional<std::string> storedPane;
        std::optional<std::int64_t> focusZone;
        std::optional<ActionKind> focusChoice;
    };
    // Before each case the pane is "training" and the focus is zone 1 with runShortcut.
    const Case cases[] = {
        {"a pane only", "general", {}, {}, "general", 1, ActionKind::runShortcut},
        {"a zone without a kind", {}, 2, {}, "training", 2, std::nullopt},
        {"a zone with a kind", "zones", 3, ActionKind::openApp, "zones", 3, ActionKind::openApp},
        {"a kind without a zone", {}, {}, ActionKind::mute, "training", 1, ActionKind::runShortcut},
        {"a text that is no pane", "nonsense", {}, {}, "nonsense", 1, ActionKind::runShortcut},
        {"nothing", {}, {}, {}, "training", 1, ActionKind::runShortcut},
    };
    auto offers = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The offers are shared by all the cases, so the start state is put back before each.
        defaults.set("settingsPane", "training");
        offers->setSettingsFocusZone(1);
        offers->setSettingsFocusChoice(ActionKind::runShortcut);
        windows.calls.clear();
        offers->showSettings(c.pane, c.zone, c.choose);
        EXPECT_EQ(defaults.string("settingsPane"), c.storedPane);
        EXPECT_EQ(offers->settingsFocusZone(), c.focusZone);
        EXPECT_EQ(offers->settingsFocusChoice(), c.focusChoice);
        EXPECT_EQ(windows.calls, std::vector<std::string>{"settings.show"});
    }
}

// Through the model: its focus signals are the views' way to see the focus.
TEST_F(ModelOffers, AFocusEqualToTheCurrentOneAnnouncesNothing) {
    auto& app = makeModel();
    app.showSettings("zones", 2, ActionKind::openApp);
    int announced = 0;
    QObject::connect(&app, &AppModel::settingsFocusZoneChanged, [&] { ++announced; });
    QObject::connect(&app, &AppModel::settingsFocusChoiceChanged, [&] { ++announced; });
    app.showSettings("zones", 2, ActionKind::openApp);
    EXPECT_EQ(announced, 0);
    // The zone is still 2 and stays silent; only the choice changes, from openApp to none, which
    // makes one announcement in total.
    app.showSettings(std::nullopt, 2, std::nullopt);
    EXPECT_EQ(announced, 1);
}

TEST(LoginItemSwitch, TheSwitchAlwaysShowsTheSystemsState) {
    struct Case {
        const char* name;
        bool before;
        bool request;
        std::optional<std::string> failure;
        bool needsApproval;
        bool after;
        bool logged;
    };
    // The state after comes from the login item, not from the request. A refusal leaves it as it
    // was and is logged. Waiting for approval is no failure: the switch stays off and nothing is
    // logged.
    const Case cases[] = {
        {"switched on", false, true, {}, false, true, false},
        {"switched off", true, false, {}, false, false, false},
        {"refused", false, true, "Permission denied", false, false, true},
        {"refused while on", true, false, "Read-only file system", false, true, true},
        {"waiting for approval", false, true, {}, true, false, false},
    };
    ScopedLogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginItem item;
        item.enabled = c.before;
        LoginItemSwitch login(&item);
        EXPECT_EQ(login.launchAtLogin(), c.before) << "read when the switch is made";
        // Set only after the switch is made, so that just the request below meets the failure.
        item.failure = c.failure;
        item.needsApproval = c.needsApproval;
        int announced = 0;
        QObject::connect(&login, &LoginItemSwitch::launchAtLoginChanged, [&] { ++announced; });
        log->clear();
        login.setLaunchAtLogin(c.request);
        EXPECT_EQ(login.launchAtLogin(), c.after);
        // The signal stands for a real change. A refused request ends where it began and must
        // announce nothing.
        EXPECT_EQ(announced, c.after != c.before ? 1 : 0);
        // Without a failure only the fixed beginning is left, so the check below then rules out
        // any line about a failed launch at login.
        const std::string line = "Launch at login failed: " + c.failure.value_or("");
        EXPECT_EQ(log->contains(line), c.logged);
        if (c.logged) {
            EXPECT_EQ(log->entries().back().level, LogLevel::Error);
            EXPECT_EQ(log->entries().back().category, "app");
        }
    }
}

TEST(LoginItemSwitch, WithoutALoginItemTheSwitchIsOffAndStaysOff) {
    // A null item is a valid way to make the switch; requests then have nothing to act on and are
    // ignored.
    LoginItemSwitch loginSwitch(nullptr);
    EXPECT_FALSE(loginSwitch.launchAtLogin());
    loginSwitch.setLaunchAtLogin(true);
    EXPECT_FALSE(loginSwitch.launchAtLogin());
}

} // namespace
} // namespace pelmix::test
