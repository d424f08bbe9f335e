// The zones pane of the real program on the headless desktop, used from the keyboard as a user would: the settings
// window opens on it, the Action pop-up opens the pickers over the desktop's applications and the Shortcuts folder,
// and a choice lands in config.json for the first zone; Escape in a picker leaves config.json as it was.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pelmix::e2e {
namespace {

namespace fs = std::filesystem;

class ZonesPaneE2E : public ::testing::Test {
protected:
    ZonesPaneE2E() {
        fs::create_directories(home / "config/Pelmix/Shortcuts");
        test::writeText(home / "config/Pelmix/Shortcuts/Lights Off", "#!/bin/sh\n");
        fs::permissions(home / "config/Pelmix/Shortcuts/Lights Off", fs::perms::owner_all);
        fs::create_directories(home / "data/applications");
        test::writeText(home / "data/applications/pelmix-probe.desktop",
                        "[Desktop Entry]\nType=Application\nName=Pelmix Probe\nExec=/bin/true\n");
        // Taps recorded, so nothing but the missing tray opens the window.
        Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    }

    // Starts the program and gives its settings window, open on the zones pane, the keyboard.
    void openZonesPane() {
        ASSERT_TRUE(program.start({.scene = restingScene(90),
                                   .environment = {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                   {"XDG_DATA_HOME", (home / "data").string()}}}));
        ASSERT_TRUE(program.waitForLog("No system tray"));
        const auto window = waitForWindows("Pelmix", 1, 20);
        ASSERT_EQ(window.size(), 1u) << "no settings window";
        settings = window[0];
        ASSERT_TRUE(poll(
            [&] {
                run("xdotool windowactivate --sync " + settings);
                return settingsHasTheKeyboard();
            },
            10));
    }
    bool settingsHasTheKeyboard() const { return trimmed(run("xdotool getactivewindow")) == settings; }
    // From the sidebar, which has the keyboard when the window opens, past the pane's scroll area to the Action
    // pop-up, where typing picks the first kind that starts with `letters`.
    static void chooseKind(const std::string& letters) {
        run("xdotool key Tab Tab");
        run("xdotool type --delay 40 '" + letters + "'");
    }
    // In a picker: the query, then the only row it leaves selected, then Return.
    static void pick(const std::string& query) {
        run("xdotool type --delay 40 '" + query + "'");
        run("xdotool key Tab space Return");
    }
    std::optional<ZoneAction> storedFirstZone() {
        const AppConfig config = Store(program.dataDir()).loadConfig();
        const auto found = config.actions.find("z0");
        return found == config.actions.end() ? std::nullopt : std::optional<ZoneAction>(found->second);
    }

    test::TempDir home;
    Program program;
    std::string settings; // the settings window's X id
};

TEST_F(ZonesPaneE2E, AnApplicationAndAShortcutChosenFromThePickersAreStoredForTheZone) {
    openZonesPane();
    chooseKind("Op");
    ASSERT_EQ(waitForWindows("Choose an App", 1, 10).size(), 1u) << "Open App did not open the application picker";
    pick("Pelmix Probe");
    ASSERT_TRUE(poll([&] { return storedFirstZone() && storedFirstZone()->kind == ActionKind::openApp; }, 10))
        << "nothing stored";
    EXPECT_EQ(storedFirstZone()->appName, "Pelmix Probe");
    EXPECT_EQ(storedFirstZone()->appBundleID, "pelmix-probe");
    EXPECT_TRUE(poll([] { return windowsTitled("Choose an App").empty(); }, 5)) << "the sheet stayed open";

    // The pop-up still has the keyboard once the sheet is gone and the window manager gave the window the keyboard
    // back (keys typed in between reach no window): the next kind down from Open App is Run Shortcut. (Typing its
    // first letter was seen to leave the pop-up unmoved now and then on a loaded machine, the pop-up having the
    // keyboard all the same.)
    ASSERT_TRUE(poll([&] { return settingsHasTheKeyboard(); }, 5)) << "the settings window lost the keyboard";
    run("xdotool key Down");
    ASSERT_EQ(waitForWindows("Choose a Shortcut", 1, 10).size(), 1u) << program.logText();
    pick("lights");
    ASSERT_TRUE(poll([&] { return storedFirstZone() && storedFirstZone()->kind == ActionKind::runShortcut; }, 10));
    EXPECT_EQ(storedFirstZone()->shortcutName, "Lights Off");
}

TEST_F(ZonesPaneE2E, EscapeInAPickerStoresNothing) {
    openZonesPane();
    const auto before = storedFirstZone();
    const std::string stored = test::readText(program.dataDir() / "config.json");
    chooseKind("R");
    ASSERT_EQ(waitForWindows("Choose a Shortcut", 1, 10).size(), 1u);
    run("xdotool key Escape");
    EXPECT_TRUE(poll([] { return windowsTitled("Choose a Shortcut").empty(); }, 5));
    EXPECT_EQ(storedFirstZone(), before);
    EXPECT_EQ(test::readText(program.dataDir() / "config.json"), stored);
}

} // namespace
} // namespace pelmix::e2e
