// The tray's zone menu hands a zone over to the settings window's pickers, on the headless desktop's X server with
// its window manager: "Open App…" and "Run Shortcut…" chosen with the pointer from the panel's zone map open the
// settings window, hidden until then, on the zones pane with the zone's picker as a sheet that is the active
// window, stacked above the settings window, takes typed text in its search field and goes on Escape.
// Time runs for real here; every wait polls with a deadline.
#include "tests/ui/DesktopSettingsRig.h"
#include "tests/ui/Grabs.h"
#include "fakes/FakePickerSources.h"
#include "ui/common/DisplayMap.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ZonesPane.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QTimer>

// Xlib last: its macros clash with the headers above.
#include "tests/ui/X11Properties.h"

#include <algorithm>

namespace pelmix::test {
namespace {

// The window manager's stacking order of the managed windows, bottom to top.
std::vector<long> stacking() {
    return propertyLongs(std::nullopt, "_NET_CLIENT_LIST_STACKING", 1024);
}

// The window the window manager says is active (_NET_ACTIVE_WINDOW), through xdotool.
unsigned long activeOnServer() {
    QProcess xdotool;
    xdotool.start("xdotool", {"getactivewindow"});
    xdotool.waitForFinished(3000);
    return xdotool.readAllStandardOutput().trimmed().toULong();
}

struct HandOffCase {
    const char* name;
    const char* item; // the zone menu's action
    bool shownBefore; // the settings window was opened and closed before
};
void PrintTo(const HandOffCase& c, std::ostream* out) {
    *out << c.name;
}

class HandOffX11 : public DesktopTrayRig, public ::testing::WithParamInterface<HandOffCase> {
protected:
    FakePickerSources pickers;
    CachedAppIcons icons{noDesktopIcon};

    void SetUp() override {
        DesktopTrayRig::SetUp();
        if (IsSkipped())
            return;
        pickers.apps = {{"Calculator", "org.gnome.Calculator", "/a/calc.desktop", false, ""},
                        {"Calendar", "org.gnome.Calendar", "/a/calendar.desktop", false, ""}};
        pickers.names = {"Backup", "Lights Off"};
        // A trained model: the panel shows its zone map.
        makeTrainedModel();
        window.attach(contextWithPickers(pickers, icons));
    }
    ZonesPane* pane() const { return window.view() ? qobject_cast<ZonesPane*>(window.view()->paneView()) : nullptr; }
    PickerSheet* picker() const {
        ZonesPane* zones = pane();
        if (!zones)
            return nullptr;
        return zones->appPicker() ? static_cast<PickerSheet*>(zones->appPicker()) : zones->shortcutPicker();
    }
};

TEST_P(HandOffX11, ThePickerIsTheActiveSheetAboveTheSettingsWindowAndTakesTheKeyboard) {
    const HandOffCase& c = GetParam();
    if (c.shownBefore) {
        window.show();
        ASSERT_TRUE(activateOnServer(window.window()));
        window.window()->close();
        ASSERT_TRUE(spin([&] { return !window.window()->isVisible(); }));
    }
    const ZoneAction before = model->action(1);

    ASSERT_TRUE(openPanel()) << "the panel is not up";
    DisplayMap* map = tray->panel().map();
    ASSERT_TRUE(spin([&] { return map->isVisible() && map->width() > 0; }, 2));

    // The zone menu runs its own event loop: the item is clicked from inside it, once the menu is on screen.
    QTimer clicker;
    bool clicked = false;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (clicked || !menu || !menu->isVisible())
            return;
        for (QAction* action : menu->actions())
            if (action->objectName() == c.item) {
                clicked = true;
                clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
            }
    });
    clicker.start(50);
    const QPoint zone = map->mapToGlobal(map->cellRect(1).center().toPoint());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(zone.x()), QString::number(zone.y())}));
    ASSERT_TRUE(xdotool({"click", "3"}));
    ASSERT_TRUE(spin([&] { return clicked; }, 5)) << "the zone menu did not open";
    ASSERT_TRUE(spin([&] { return picker() && picker()->isVisible() && picker()->list()->count() >= 2; }))
        << "no picker";
    clicker.stop();
    PickerSheet* sheet = picker();
    EXPECT_FALSE(tray->isOpen()) << "the panel closes for the settings window";

    // The sheet is the window with the keyboard, for Qt and for the window manager, and above its parent.
    EXPECT_TRUE(spin([&] { return QApplication::activeWindow() == sheet; }, 5))
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                         : std::string("none"));
    EXPECT_TRUE(spin([&] { return activeOnServer() == sheet->winId(); }, 5));
    spinFor(0.3);
    const auto order = stacking();
    const auto sheetAt = std::find(order.begin(), order.end(), long(sheet->winId()));
    const auto parentAt = std::find(order.begin(), order.end(), long(window.window()->winId()));
    ASSERT_NE(sheetAt, order.end());
    ASSERT_NE(parentAt, order.end());
    EXPECT_GT(sheetAt, parentAt) << "the sheet is stacked below the settings window";
    QProcess::execute("import", {"-window", "root", grabPath(QString("hand-off-%1").arg(c.name))});

    // Typed text lands in the search field; Escape closes the sheet and changes nothing.
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "cal"}));
    EXPECT_TRUE(spin([&] { return sheet->search()->text() == "cal"; }, 5))
        << "the search field holds \"" << sheet->search()->text().toStdString() << "\"";
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(spin([&] { return picker() == nullptr; }, 5)) << "Escape left the sheet open";
    EXPECT_EQ(model->action(1), before);
}

INSTANTIATE_TEST_SUITE_P(Items, HandOffX11,
                         ::testing::Values(HandOffCase{"open_app", "zoneAction.openApp", false},
                                           HandOffCase{"run_shortcut", "zoneAction.runShortcut", false},
                                           HandOffCase{"open_app_again", "zoneAction.openApp", true},
                                           HandOffCase{"run_shortcut_again", "zoneAction.runShortcut", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelmix::test
