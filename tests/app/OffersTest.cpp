#include "app/ModelFixture.h"

namespace pelmix::test {
namespace {

class UpdateOffers : public ModelFixture {};

TEST_F(UpdateOffers, AnAutomaticFindWaitsWhileTheGuardIsOnOrACalibrationRuns) {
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
        windows.calls.clear();
        ASSERT_TRUE(updater.onFound);
        updater.onFound(c.userAsked);
        EXPECT_EQ(windows.calls, c.shown ? std::vector<std::string>{"update.show"} : std::vector<std::string>{});
        app.endCalibration();
    }
}

TEST_F(UpdateOffers, WithoutAnInterfaceNothingIsShownOrChecked) {
    presentsUI = false;
    auto& app = makeModel();
    updater.calls.clear();
    updater.onFound(true);
    app.showUpdate();
    app.checkForUpdates();
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(updater.calls.empty());
}

TEST_F(UpdateOffers, ACheckTheUserAsksForOpensTheWindowFirst) {
    auto& app = makeModel();
    updater.calls.clear();
    app.checkForUpdates();
    EXPECT_EQ(windows.calls, std::vector<std::string>{"update.show"});
    EXPECT_EQ(updater.calls, std::vector<std::string>{"check(user)"});
    app.showUpdate();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"update.show", "update.show"}));
    EXPECT_EQ(updater.calls.size(), 1u);
}

TEST_F(UpdateOffers, SwitchingAutomaticChecksActsOnlyWithoutATestDataDirectory) {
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
        dataDirFromEnvironment = c.fromEnvironment;
        presentsUI = c.ui;
        auto& app = makeModel();
        updater.calls.clear();
        AppConfig config = app.config();
        config.checkForUpdates = false;
        app.setConfig(config);
        EXPECT_FALSE(store().loadConfig().checkForUpdates);
        config.checkForUpdates = true;
        app.setConfig(config);
        EXPECT_EQ(updater.calls, c.calls);
    }
}

class OffersAndSettingsFocus : public ModelFixture {};

TEST_F(OffersAndSettingsFocus, ShowSettingsStoresThePaneAndFocusesOnlyAGivenZone) {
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
    auto& app = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set("settingsPane", "training");
        app.setSettingsFocusZone(1);
        app.setSettingsFocusChoice(ActionKind::runShortcut);
        windows.calls.clear();
        app.showSettings(c.pane, c.zone, c.choose);
        EXPECT_EQ(defaults.string("settingsPane"), c.storedPane);
        EXPECT_EQ(app.settingsFocusZone(), c.focusZone);
        EXPECT_EQ(app.settingsFocusChoice(), c.focusChoice);
        EXPECT_EQ(windows.calls, std::vector<std::string>{"settings.show"});
    }
}

TEST_F(OffersAndSettingsFocus, AFocusEqualToTheCurrentOneAnnouncesNothing) {
    auto& app = makeModel();
    app.showSettings("zones", 2, ActionKind::openApp);
    int announced = 0;
    QObject::connect(&app, &AppModel::settingsFocusZoneChanged, [&] { ++announced; });
    QObject::connect(&app, &AppModel::settingsFocusChoiceChanged, [&] { ++announced; });
    app.showSettings("zones", 2, ActionKind::openApp);
    EXPECT_EQ(announced, 0);
    app.showSettings(std::nullopt, 2, std::nullopt);
    EXPECT_EQ(announced, 1);
}

class LoginItemSwitch : public ModelFixture {};

TEST_F(LoginItemSwitch, TheSwitchAlwaysShowsTheSystemsState) {
    struct Case {
        const char* name;
        bool before;
        bool request;
        std::optional<std::string> failure;
        bool needsApproval;
        bool after;
        bool logged;
    };
    const Case cases[] = {
        {"switched on", false, true, {}, false, true, false},
        {"switched off", true, false, {}, false, false, false},
        {"refused", false, true, "Permission denied", false, false, true},
        {"refused while on", true, false, "Read-only file system", false, true, true},
        {"waiting for approval", false, true, {}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loginItem.enabled = c.before;
        loginItem.failure.reset();
        loginItem.needsApproval = false;
        auto& app = makeModel();
        EXPECT_EQ(app.launchAtLogin(), c.before) << "read when the model is made";
        loginItem.failure = c.failure;
        loginItem.needsApproval = c.needsApproval;
        log->clear();
        app.setLaunchAtLogin(c.request);
        EXPECT_EQ(app.launchAtLogin(), c.after);
        const std::string line = "Launch at login failed: " + c.failure.value_or("");
        EXPECT_EQ(log->contains(line), c.logged);
        if (c.logged) {
            EXPECT_EQ(log->entries().back().level, LogLevel::Error);
            EXPECT_EQ(log->entries().back().category, "app");
        }
    }
}

} // namespace
} // namespace pelmix::test
