// The zones pane inside the real settings window on the headless desktop's X server, over a model on a temporary
// data directory: real keys and clicks through the X server choose an application in the picker, cancel the
// Shortcut picker with Escape, confirm another layout, and find the keyboard on the sidebar of a window opened
// again. What lands is read back from config.json.
// Time runs for real here; every wait polls with a deadline.
#include "tests/ui/DesktopSettingsRig.h"
#include "tests/ui/Grabs.h"
#include "fakes/FakePickerSources.h"
#include "ui/settings/SettingsSidebar.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ZonesPane.h"
#include "ui/settings/pickers/AppPicker.h"
#include "ui/settings/pickers/ShortcutPicker.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace pelmix::test {
namespace {

class ZonesPaneX11 : public DesktopSettingsRig {
protected:
    FakePickerSources sources;
    CachedAppIcons icons{noDesktopIcon};
    ZonesPane* pane = nullptr;

    void SetUp() override {
        DesktopSettingsRig::SetUp();
        if (IsSkipped())
            return;
        sources.apps = {{"Firefox", "firefox", "/a/firefox.desktop", true, ""},
                        {"Calculator", "org.gnome.Calculator", "/a/calc.desktop", false, ""},
                        {"Calendar", "org.gnome.Calendar", "/a/calendar.desktop", false, ""}};
        sources.names = {"Backup", "Lights Off"};
        // Two zones' worth of taps on the 2×2 layout, 12 in all.
        Store(dir.path() / "data").save(storedDataset(Grid{2, 2}, {{"z0", 6}, {"z1", 6}}));
        makeModel();
        window.attach(contextWithPickers(sources, icons));
        window.show();
        pane = window.window()->findChild<ZonesPane*>();
        ASSERT_NE(pane, nullptr) << "the window opens on the zones pane";
        ASSERT_TRUE(activate(window.window()));
    }

    bool click(QWidget* w, QPoint at) { return clickAt(w->mapToGlobal(at)); }
    bool type(const QString& text) { return xdotool({"type", "--delay", "30", text}); }
    bool key(const QString& name) { return xdotool({"key", name}); }

    // Moves the action pop-up to the first kind starting with `letters`, typed on the X server.
    bool chooseKindByTyping(const QString& letters) {
        auto* combo = pane->findChild<QComboBox*>("zones.action");
        combo->setFocus();
        return spin([&] { return combo->hasFocus(); }, 3) && type(letters);
    }
    std::string configText() {
        std::ifstream in(dir.path() / "data" / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    AppConfig storedConfig() { return Store(dir.path() / "data").loadConfig(); }
    void downThenReturn(const QString& kindLetters, const QString& query, const ZoneAction& want);
};

TEST_F(ZonesPaneX11, AnApplicationChosenInThePickerIsWrittenForTheSelectedZone) {
    pane->select(1);
    ASSERT_TRUE(chooseKindByTyping("Op"));
    ASSERT_TRUE(spin([&] { return pane->appPicker() && pane->appPicker()->isVisible(); }));
    AppPicker* picker = pane->appPicker();
    auto* list = picker->findChild<QListWidget*>("picker.list");
    ASSERT_TRUE(spin([&] { return list->count() == 5; })) << "Running, Firefox, Applications, and two more";
    ASSERT_TRUE(activate(picker));

    // The search field has the keyboard: typing filters, a click selects the row, Return chooses it.
    ASSERT_TRUE(type("CALC"));
    ASSERT_TRUE(spin([&] { return list->count() == 2; })) << "Applications, Calculator";
    EXPECT_EQ(list->item(1)->text(), "Calculator");
    ASSERT_TRUE(click(list->viewport(), list->visualItemRect(list->item(1)).center()));
    ASSERT_TRUE(spin([&] { return list->item(1)->isSelected(); }));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(spin([&] { return pane->appPicker() == nullptr; })) << "the sheet closes on a choice";

    const ZoneAction want{.kind = ActionKind::openApp, .appBundleID = "org.gnome.Calculator", .appName = "Calculator"};
    EXPECT_EQ(storedConfig().actions.at("z1"), want);
    EXPECT_NE(configText().find("org.gnome.Calculator"), std::string::npos);
    EXPECT_EQ(storedConfig().actions.at("z0"), model->action(0)) << "no other zone changed";
    scheduler.advance(2.0); // the map's selection, animated on the manual clock
    spin([] { return false; }, 0.3);
    saveGrab(*window.window(), "settings-zones-x11-open-app");
}

// Down then Return in the picker that typing `kindLetters` on the action pop-up opens: the first row `query` shows
// is chosen for the zone.
void ZonesPaneX11::downThenReturn(const QString& kindLetters, const QString& query, const ZoneAction& want) {
    pane->select(1);
    ASSERT_TRUE(chooseKindByTyping(kindLetters));
    PickerSheet* picker = nullptr;
    ASSERT_TRUE(spin([&] {
        picker = pane->appPicker() ? static_cast<PickerSheet*>(pane->appPicker()) : pane->shortcutPicker();
        return picker && picker->isVisible() && picker->list()->count() >= 2;
    }));
    ASSERT_TRUE(activate(picker));
    ASSERT_TRUE(spin([&] { return picker->search()->hasFocus(); }, 3));
    ASSERT_TRUE(type(query));
    ASSERT_TRUE(spin([&] { return picker->search()->text() == query; }));
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(spin([&] { return picker->chooseButton()->isEnabled(); })) << "Down selected no row";
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(spin([&] { return !pane->appPicker() && !pane->shortcutPicker(); })) << "nothing was chosen";
    EXPECT_EQ(storedConfig().actions.at("z1"), want);
}

TEST_F(ZonesPaneX11, DownThenReturnInTheApplicationPickerChoosesTheFirstShownRow) {
    downThenReturn("Op", "cal",
                   {.kind = ActionKind::openApp, .appBundleID = "org.gnome.Calculator", .appName = "Calculator"});
}

TEST_F(ZonesPaneX11, DownThenReturnInTheShortcutPickerChoosesTheFirstShownRow) {
    downThenReturn("R", "", {.kind = ActionKind::runShortcut, .shortcutName = "Backup"});
}

TEST_F(ZonesPaneX11, EscapeInTheShortcutPickerChangesNothing) {
    pane->select(2);
    const ZoneAction before = model->action(2);
    const std::string stored = configText();
    ASSERT_TRUE(chooseKindByTyping("R"));
    ASSERT_TRUE(spin([&] { return pane->shortcutPicker() && pane->shortcutPicker()->isVisible(); }));
    ShortcutPicker* picker = pane->shortcutPicker();
    auto* list = picker->findChild<QListWidget*>("picker.list");
    ASSERT_TRUE(spin([&] { return list->count() == 2; }));
    ASSERT_TRUE(activate(picker));
    // Even with a row selected, Escape only cancels.
    ASSERT_TRUE(click(list->viewport(), list->visualItemRect(list->item(0)).center()));
    ASSERT_TRUE(spin([&] { return list->item(0)->isSelected(); }));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(spin([&] { return pane->shortcutPicker() == nullptr; }));

    EXPECT_EQ(model->action(2), before);
    EXPECT_EQ(configText(), stored) << "config.json is left as it was";
    auto* combo = pane->findChild<QComboBox*>("zones.action");
    EXPECT_EQ(combo->currentData().toInt(), static_cast<int>(before.kind)) << "the pop-up shows the zone's kind again";
}

TEST_F(ZonesPaneX11, ReopenedTheWindowHasTheKeyboardOnItsSidebarAndAnArrowChangesNoAction) {
    EXPECT_EQ(QApplication::focusWidget(), window.view()->sidebar()) << "as first opened";
    pane->select(2);
    ASSERT_TRUE(chooseKindByTyping("Ne"));
    const ZoneAction next{.kind = ActionKind::nextTrack};
    ASSERT_TRUE(spin([&] { return model->action(2) == next; })) << "the pop-up chose Next Track";
    auto* combo = pane->findChild<QComboBox*>("zones.action");
    ASSERT_TRUE(combo->hasFocus());

    // Closed with the keyboard on the pop-up, then opened again.
    window.window()->close();
    ASSERT_TRUE(spin([&] { return !window.window()->isVisible(); }));
    window.show();
    ASSERT_TRUE(activate(window.window()));
    EXPECT_EQ(QApplication::focusWidget(), window.view()->sidebar());
    ASSERT_TRUE(key("Down"));
    spin([] { return false; }, 0.5);
    EXPECT_EQ(rawValue(model->action(2).kind), "nextTrack") << "a Down moved the zone's action";
    EXPECT_EQ(rawValue(storedConfig().actions.at("z2").kind), "nextTrack");
}

TEST_F(ZonesPaneX11, ConfirmingAnotherLayoutStartsACalibrationOnIt) {
    auto* threeByThree = pane->findChild<QToolButton*>("zones.grid.3×3");
    ASSERT_NE(threeByThree, nullptr);
    ASSERT_TRUE(click(threeByThree, threeByThree->rect().center()));
    ASSERT_TRUE(spin([&] { return pane->gridAlert() && pane->gridAlert()->isVisible(); }));
    QMessageBox* alert = pane->gridAlert();
    EXPECT_EQ(alert->text(), "Switch to 3×3?");
    EXPECT_EQ(alert->informativeText(), "The 12 taps recorded for 2×2 will be replaced. Your bump examples are kept.");
    EXPECT_EQ(storedConfig().actions.count("z8"), 0u) << "nothing changes before the confirmation";

    ASSERT_TRUE(activate(alert));
    auto* confirm = alert->findChild<QPushButton*>("zones.gridAlert.switch");
    ASSERT_TRUE(click(confirm, confirm->rect().center()));
    ASSERT_TRUE(spin([&] { return model->calibration().has_value(); })) << "no calibration started";
    EXPECT_EQ(pane->gridAlert(), nullptr);
    EXPECT_EQ(model->calibration()->grid, (Grid{3, 3}));
    // The new layout's default actions in config.json, and the layout with its zone taps dropped in the dataset
    // once the pending save has run.
    EXPECT_EQ(storedConfig().actions.count("z8"), 1u);
    scheduler.advance(1.0);
    spin([] { return false; }, 0.2);
    const Dataset saved = Store(dir.path() / "data").loadDataset();
    EXPECT_EQ(saved.grid, (Grid{3, 3}));
    EXPECT_EQ(saved.zoneTapCount(), 0);
    EXPECT_EQ(windows.calls.back(), "calibration.show");
}

} // namespace
} // namespace pelmix::test
