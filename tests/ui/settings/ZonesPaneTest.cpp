// The zones pane: what it shows for each kind of zone, the layout switch and its confirmation, the sheets it opens
// and what they were opened for, and the focus request from the zone action menu.
#include "ui/settings/ZonesPane.h"
#include "tests/ui/Grabs.h"
#include "tests/ui/PanelFixture.h"
#include "fakes/FakePickerSources.h"
#include "ui/common/Form.h"
#include "ui/settings/pickers/AppPicker.h"
#include "ui/settings/pickers/ShortcutPicker.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace pelmix::test {
namespace {

// The fields not named here keep their defaults, so an action made by this helper equals a stored
// one only if nothing else was set in it.
ZoneAction app(const char* id, const char* name) {
    return ZoneAction{.kind = ActionKind::openApp, .appBundleID = id, .appName = name};
}

TEST(ZonesPaneRows, HeaderEditorAndButtonsForEachKind) {
    // One call of zoneEditorRows() and the rows it must give. postsKeys is last and true by
    // default, so just the cases about a route without key presses spell it out.
    struct Case {
        const char* what;
        std::int64_t zone;
        ZoneAction action;
        bool accessibility;
        ZoneEditorRows rows;
        bool postsKeys = true;
    };
    // The expected rows are listed by position: header, application row, shortcut row, icon, shown
    // name, whether a choice was made, description, Try It, Accessibility note and privacy
    // switches. Zones count from 0 and headers from 1, so zone 8 reads "Zone 9".
    const QString none = "None chosen";
    const std::vector<Case> cases = {
        {"nothing",
         0,
         {.kind = ActionKind::none},
         false,
         {"Zone 1", false, false, false, {}, false, "This zone does nothing", false, false, false}},
        {"open app, nothing chosen",
         3,
         {.kind = ActionKind::openApp},
         true,
         {"Zone 4", true, false, false, none, false, "Launch an app, or bring it to the front", false, false, false}},
        {"open app, chosen",
         1,
         app("firefox", "Firefox"),
         true,
         {"Zone 2", true, false, true, "Firefox", true, "Launch an app, or bring it to the front", true, false, false}},
        {"shortcut, nothing chosen",
         2,
         {.kind = ActionKind::runShortcut},
         true,
         {"Zone 3", false, true, false, none, false, "Run one of your Shortcuts", false, false, false}},
        {"shortcut, chosen",
         8,
         {.kind = ActionKind::runShortcut, .shortcutName = "Backup <now> & “later”"},
         true,
         {"Zone 9", false, true, false, "Backup <now> & “later”", true, "Run one of your Shortcuts", true, false,
          false}},
        {"mute without Accessibility",
         0,
         {.kind = ActionKind::mute},
         false,
         {"Zone 1", false, false, false, {}, false, "Mute or unmute the sound", true, true, false}},
        {"mute with Accessibility",
         0,
         {.kind = ActionKind::mute},
         true,
         {"Zone 1", false, false, false, {}, false, "Mute or unmute the sound", true, false, false}},
        {"desktop left without Accessibility",
         5,
         {.kind = ActionKind::desktopLeft},
         false,
         {"Zone 6", false, false, false, {}, false, "Switch to the desktop on the left", true, true, false}},
        {"desktop left that posts no key",
         5,
         {.kind = ActionKind::desktopLeft},
         false,
         {"Zone 6", false, false, false, {}, false, "Switch to the desktop on the left", true, false, false},
         false},
        {"mute that goes to the sound output",
         0,
         {.kind = ActionKind::mute},
         false,
         {"Zone 1", false, false, false, {}, false, "Mute or unmute the sound", true, false, false},
         false},
        {"privacy guard needs no Accessibility",
         4,
         {.kind = ActionKind::privacyGuard},
         false,
         {"Zone 5", false, false, false, {}, false, "Mute, camera off and blur the screen", true, false, true}},
        {"new note is one of the nine",
         4,
         {.kind = ActionKind::newNote},
         false,
         {"Zone 5", false, false, false, {}, false, "Open Notes with a fresh note", true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows are compared as a whole, so a change to one kind can't quietly alter a field that
        // its case is not about. The note needs three things at once: a kind that wants the
        // permission, no permission, and a route that posts keys.
        EXPECT_EQ(zoneEditorRows(c.zone, c.action, c.accessibility, c.postsKeys), c.rows);
    }
    // An application with a name but no id cannot be tried and shows no icon.
    const auto nameOnly = zoneEditorRows(0, {.kind = ActionKind::openApp, .appName = "Gone"}, true);
    // The id is what an application is launched by. The name alone is just text to display, so it
    // must not enable the button.
    EXPECT_FALSE(nameOnly.tryEnabled);
    EXPECT_FALSE(nameOnly.appGlyph);
}

TEST(ZonesPaneRows, ChoosingAKindThatNeedsAChoiceOpensItsSheet) {
    // Goes through all kinds, so one added later is expected to open no sheet until it is listed
    // here.
    for (ActionKind kind : allActionKinds()) {
        const PickerSheetKind want = kind == ActionKind::openApp       ? PickerSheetKind::app
                                     : kind == ActionKind::runShortcut ? PickerSheetKind::shortcut
                                                                       : PickerSheetKind::none;
        EXPECT_EQ(sheetForChosenKind(kind), want) << rawValue(kind);
    }
}

TEST(ZonesPaneRows, GridConfirmationNamesLayoutsAndTapCount) {
    // The layout to switch to comes first and the present one second. The message names the
    // second, since those are the taps that get lost.
    EXPECT_EQ(gridAlertText(Grid{3, 3}, Grid{2, 3}, 45),
              (GridAlertText{"Switch to 3×3?",
                             "The 45 taps recorded for 2×3 will be replaced. Your bump examples are kept."}));
    // A count of 0 still asks, in the same words and with the plural.
    EXPECT_EQ(gridAlertText(Grid{2, 2}, Grid{3, 3}, 0).message,
              "The 0 taps recorded for 3×3 will be replaced. Your bump examples are kept.");
    EXPECT_EQ(pendingGridFor(Grid{2, 3}, Grid{2, 3}), std::nullopt) << "the current layout asks nothing";
    EXPECT_EQ(pendingGridFor(Grid{3, 3}, Grid{2, 3}), (Grid{3, 3}));
}

TEST(ZonesPaneRows, FocusRequestSelectsTheZoneAndOpensTheWantedSheet) {
    // A request consists of a zone and a kind, either of which may be missing. current is what the
    // zone does now, and an empty out means that the request is not carried out.
    struct Case {
        const char* what;
        std::optional<std::int64_t> zone;
        std::optional<ActionKind> choice;
        Grid grid;
        ActionKind current;
        std::optional<FocusHandOff> out;
    };
    // The sheet opens when the wanted kind differs from the current one, and a missing kind stands
    // for an application. A 2×2 grid has the zones 0 to 3, so 3 is accepted while 4 and 8 give
    // nothing.
    const std::vector<Case> cases = {
        {"shortcut for another kind",
         2,
         ActionKind::runShortcut,
         {3, 3},
         ActionKind::mute,
         FocusHandOff{2, PickerSheetKind::shortcut}},
        {"shortcut already",
         2,
         ActionKind::runShortcut,
         {3, 3},
         ActionKind::runShortcut,
         FocusHandOff{2, PickerSheetKind::none}},
        {"no choice means an application",
         1,
         std::nullopt,
         {2, 2},
         ActionKind::none,
         FocusHandOff{1, PickerSheetKind::app}},
        {"no choice, already an application",
         1,
         std::nullopt,
         {2, 2},
         ActionKind::openApp,
         FocusHandOff{1, PickerSheetKind::none}},
        {"an application for a shortcut zone",
         0,
         ActionKind::openApp,
         {2, 2},
         ActionKind::runShortcut,
         FocusHandOff{0, PickerSheetKind::app}},
        {"last zone of the grid",
         3,
         ActionKind::openApp,
         {2, 2},
         ActionKind::none,
         FocusHandOff{3, PickerSheetKind::app}},
        {"zone outside the grid", 8, ActionKind::openApp, {2, 2}, ActionKind::none, std::nullopt},
        {"zone just outside", 4, ActionKind::openApp, {2, 2}, ActionKind::none, std::nullopt},
        {"no request", std::nullopt, ActionKind::openApp, {2, 2}, ActionKind::none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The current kind is passed as a function of the zone. Here it gives the same answer for
        // any zone, as a case asks about one.
        EXPECT_EQ(focusHandOff(c.zone, c.choice, c.grid, [&](std::int64_t) { return c.current; }), c.out);
    }
}

// Runs the real pane on a real model with fake sources for the pickers. Three things move only
// when a test says so: the picker's background work, the model's scheduler and the frames of the
// map. A check that comes before the matching step sees the state from before it.
class ZonesPaneView : public PanelFixture {
protected:
    FakePickerSources sources;
    // Holds the pickers' jobs back until landPickerWork(), so that a test can look at the pane
    // while a list is still being loaded.
    HeldBackground pickerWork;
    CachedAppIcons icons{noDesktopIcon};
    // The map's animations run on a clock of their own, so a picture can show them finished without moving the
    // model's timers.
    ManualScheduler frames;
    // One manual scheduler serves for both arguments. It is declared before the clock because
    // members are built in that order and torn down in reverse, so the clock never outlives it.
    AnimationClock mapClock{frames, frames};

    void SetUp() override {
        // The flag marks Firefox as running, which puts it under a heading of its own in the
        // picker. The tests rely on this order when they address rows by index.
        sources.apps = {{"Firefox", "firefox", "/a/firefox.desktop", true, ""},
                        {"Calculator", "org.gnome.Calculator", "/a/calc.desktop", false, ""}};
        sources.names = {"Backup", "Lights Off"};
    }

    // The pane is shown at once because many checks use isVisible(), and because a pending focus
    // request is carried out when the pane appears. It holds references to members of the fixture,
    // so it must be destroyed before they are, which a local variable in the test ensures.
    std::unique_ptr<ZonesPane> makePane(AppModel& model) {
        auto pane = std::make_unique<ZonesPane>(ZonesPane::Services{
            .app = model,
            .clock = mapClock,
            .pickers =
                PickerServices{.scheduler = scheduler, .background = pickerWork, .sources = sources, .icons = icons}});
        pane->resize(640, 900);
        pane->show();
        return pane;
    }
    template <class T> T* child(QWidget& w, const char* name) {
        T* found = w.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString header(ZonesPane& pane) { return child<QLabel>(pane, "zones.zoneSection.header")->text(); }
    // Imitates a choice by the user. The entry is found by the kind stored as its data, not by its
    // text or position, and activated() is emitted by hand because setCurrentIndex() does not emit
    // it.
    void chooseKind(ZonesPane& pane, ActionKind kind) {
        auto* combo = child<QComboBox>(pane, "zones.action");
        const int index = combo->findData(static_cast<int>(kind));
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    // Reads the kind from the entry on display. It can be compared with the model's action to see
    // whether the box went back after a choice that was not completed.
    ActionKind shownKind(ZonesPane& pane) {
        return static_cast<ActionKind>(child<QComboBox>(pane, "zones.action")->currentData().toInt());
    }
    // Advances the frames first, so that the map's animations have ended, and then handles events,
    // so that the picture shows the final state and is the same on each run.
    void picture(QWidget& w, const char* name) {
        frames.advance(2.0);
        QApplication::processEvents();
        saveGrab(w, name);
    }
    // The order matters: the held jobs run first and post their results to the scheduler, which
    // then delivers them to the picker. The other way round the results would stay in the queue
    // and the list would remain empty.
    void landPickerWork() {
        pickerWork.runAll();
        scheduler.runPosted();
    }
};

TEST_F(ZonesPaneView, ActionPopUpStoresKindsAndLeavesChoicesToTheSheets) {
    auto& model = makeApp(true, {}, Grid{2, 2});
    // The last argument says whether the Accessibility permission is granted. It starts as
    // missing, so that the note has a reason to appear.
    streaming(model, std::nullopt, false);
    auto pane = makePane(model);
    pane->select(1);
    EXPECT_EQ(header(*pane), "Zone 2");

    chooseKind(*pane, ActionKind::mute);
    // Read back from disk and not from the model, which proves that the choice was saved. Zone 1
    // has the key "z1" and the header "Zone 2".
    EXPECT_EQ(store().loadConfig().actions.at("z1"), ZoneAction{.kind = ActionKind::mute});
    EXPECT_TRUE(child<QWidget>(*pane, "zones.accessibilityNote")->isVisible());
    picture(*pane, "zones-pane-mute-needs-accessibility");
    streaming(model, std::nullopt, true);
    EXPECT_FALSE(child<QWidget>(*pane, "zones.accessibilityNote")->isVisible()) << "granted at the next refresh";
    // Where the session's route posts no key for it, no note even without the trust.
    actions.keyless = {ActionKind::desktopLeft};
    streaming(model, std::nullopt, false);
    // desktopLeft is listed as posting no key, so the permission is of no use to it and the note
    // stays away.
    chooseKind(*pane, ActionKind::desktopLeft);
    EXPECT_FALSE(child<QWidget>(*pane, "zones.accessibilityNote")->isVisible());
    chooseKind(*pane, ActionKind::mute);
    // mute is not in that list and still needs the permission, so the exception applies to the
    // kind and not to the whole session.
    EXPECT_TRUE(child<QWidget>(*pane, "zones.accessibilityNote")->isVisible());
    streaming(model, std::nullopt, true);

    chooseKind(*pane, ActionKind::runShortcut);
    // Stops the test if the sheet did not open, as the key press below goes to it.
    ASSERT_NE(pane->shortcutPicker(), nullptr);
    EXPECT_EQ(model.action(1).kind, ActionKind::mute) << "nothing stored before a Shortcut is chosen";
    // The box was moved to the Shortcut entry by chooseKind() and has to be set back to what is
    // stored. Otherwise it would announce an action that the zone does not have.
    EXPECT_EQ(shownKind(*pane), ActionKind::mute);
    QTest::keyClick(pane->shortcutPicker(), Qt::Key_Escape);
    // The sheet closes through events, so the pointer is cleared after they have been handled.
    QApplication::processEvents();
    EXPECT_EQ(pane->shortcutPicker(), nullptr);
    EXPECT_EQ(model.action(1), ZoneAction{.kind = ActionKind::mute}) << "Escape changes nothing";
    EXPECT_EQ(shownKind(*pane), ActionKind::mute);

    // Doing nothing needs no choice, so it is stored without a sheet and takes away the note, both
    // rows and the trial in one step.
    chooseKind(*pane, ActionKind::none);
    EXPECT_FALSE(child<QWidget>(*pane, "zones.accessibilityNote")->isVisible());
    EXPECT_FALSE(child<QPushButton>(*pane, "zones.tryIt")->isEnabled());
    EXPECT_EQ(child<QLabel>(*pane, "zones.detail")->text(), "This zone does nothing");
    EXPECT_FALSE(child<QWidget>(*pane, "zones.appRow")->isVisible());
    EXPECT_FALSE(child<QWidget>(*pane, "zones.shortcutRow")->isVisible());
    picture(*pane, "zones-pane-nothing");
}

TEST_F(ZonesPaneView, TheMapGrowsToItsMaximumAndTheSecondaryTextsPaintSecondary) {
    auto& model = makeApp(true, {}, Grid{2, 2});
    auto pane = makePane(model);
    // Wider than the map may get, so the width of 560 below comes from its maximum and not from
    // the space available.
    pane->resize(1000, 900);
    QApplication::processEvents();
    auto* map = child<QWidget>(*pane, "zones.map");
    EXPECT_EQ(map->width(), 560);
    // The height depends on the width. If the layout ignored that, a wide map would be squeezed
    // and its zones distorted.
    EXPECT_GE(map->height(), map->heightForWidth(560));
    auto* detail = child<QLabel>(*pane, "zones.detail");
    QColor secondary = pane->palette().color(QPalette::WindowText);
    // The text colour at 55% opacity. It is derived from the pane's own palette, so the check
    // holds for light and dark styles.
    secondary.setAlphaF(0.55f);
    EXPECT_EQ(detail->palette().color(detail->foregroundRole()), secondary);
    picture(*pane, "zones-pane-wide");
}

TEST_F(ZonesPaneView, ChoosingAnApplicationStoresItForTheZoneSelected) {
    auto& model = makeApp(true, {}, Grid{2, 3});
    auto pane = makePane(model);
    // Zone 4 of the six, neither the first nor the last, so a choice stored for a default zone
    // would be noticed.
    pane->select(4);
    chooseKind(*pane, ActionKind::openApp);
    ASSERT_NE(pane->appPicker(), nullptr);
    // The sheet opens before its list is loaded. Without this step there would be no rows to
    // choose from.
    landPickerWork();
    AppPicker& picker = *pane->appPicker();
    picture(picker, "app-picker-full");
    auto* list = child<QListWidget>(picker, "picker.list");
    // Headings are rows too: the two applications make four rows, and Calculator is at index 3.
    ASSERT_EQ(list->count(), 4); // Running, Firefox, Applications, Calculator
    list->item(3)->setSelected(true);
    // Return is pressed in the search field, where the user's typing goes, and accepts the row
    // selected in the list.
    QTest::keyClick(child<QWidget>(picker, "picker.search"), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(pane->appPicker(), nullptr);
    const ZoneAction want = app("org.gnome.Calculator", "Calculator");
    // Both the id and the name must arrive: the id launches the application and the name is what
    // the pane displays.
    EXPECT_EQ(store().loadConfig().actions.at("z4"), want);
    EXPECT_EQ(child<QLabel>(*pane, "zones.appName")->text(), "Calculator");
    EXPECT_TRUE(child<QWidget>(*pane, "zones.appGlyph")->isVisible());
    EXPECT_TRUE(child<QPushButton>(*pane, "zones.tryIt")->isEnabled());
    picture(*pane, "zones-pane-open-app");

    // Try It runs the zone's action as a trial: the ripple moves to the zone.
    QTest::mouseClick(child<QPushButton>(*pane, "zones.tryIt"), Qt::LeftButton);
    // The ripple is the visible trace of the trial in the model. Its presence is asserted before
    // its zone is read, since reading an empty optional is undefined.
    ASSERT_TRUE(model.ripple().has_value());
    EXPECT_EQ(model.ripple()->zone, 4);

    pane->select(2);
    chooseKind(*pane, ActionKind::runShortcut);
    EXPECT_NE(model.action(2).kind, ActionKind::runShortcut) << "the sheet is open, nothing chosen yet";
    landPickerWork();
    auto* names = child<QListWidget>(*pane->shortcutPicker(), "picker.list");
    // The list of Shortcuts has no headings, so index 1 is the second name, "Lights Off". The
    // double click is sent as a signal, which needs no mouse position inside the list.
    Q_EMIT names->itemDoubleClicked(names->item(1));
    QApplication::processEvents();
    EXPECT_EQ(store().loadConfig().actions.at("z2"),
              (ZoneAction{.kind = ActionKind::runShortcut, .shortcutName = "Lights Off"}));
    EXPECT_EQ(child<QLabel>(*pane, "zones.shortcutName")->text(), "Lights Off");
    picture(*pane, "zones-pane-shortcut");
}

TEST_F(ZonesPaneView, PrivacyGuardSwitchesOnlyForAGuardZoneAndForEveryZone) {
    auto& model = makeApp(true, {}, Grid{2, 2});
    auto pane = makePane(model);
    // Set through the model while the pane is open, so the pane also has to notice changes it did
    // not make itself.
    model.setAction(ZoneAction{.kind = ActionKind::privacyGuard}, 3);
    pane->select(0);
    EXPECT_FALSE(child<QWidget>(*pane, "zones.privacyGuard")->isVisible());
    pane->select(3);
    EXPECT_TRUE(child<QWidget>(*pane, "zones.privacyGuard")->isVisible());
    picture(*pane, "zones-pane-privacy-guard");
    // The same switch control as the other panes.
    for (const char* name : {"zones.guardMutesMic", "zones.guardStopsCamera"})
        EXPECT_NE(dynamic_cast<ToggleSwitch*>(child<QAbstractButton>(*pane, name)), nullptr) << name;
    // The value is read first and the check expects its opposite, so the test does not depend on
    // the default. The camera switch below is handled in the same way.
    const bool before = model.config().guardMutesMic;
    child<QAbstractButton>(*pane, "zones.guardMutesMic")->click();
    EXPECT_EQ(store().loadConfig().guardMutesMic, !before);
    const bool camera = model.config().guardStopsCamera;
    child<QAbstractButton>(*pane, "zones.guardStopsCamera")->click();
    EXPECT_EQ(store().loadConfig().guardStopsCamera, !camera);
    // A second guard zone shows that the switches belong to the configuration and not to the zone:
    // the value changed from zone 3 must appear for zone 1.
    model.setAction(ZoneAction{.kind = ActionKind::privacyGuard}, 1);
    pane->select(1);
    EXPECT_EQ(child<QAbstractButton>(*pane, "zones.guardMutesMic")->isChecked(), !before)
        << "one setting for all zones";
}

TEST_F(ZonesPaneView, AnotherLayoutAsksFirstAndThenStartsACalibration) {
    auto& model = makeApp(true, {}, Grid{2, 3});
    auto pane = makePane(model);
    // Selects the last zone of 2×3, so that the return to the first zone after the switch can be
    // seen.
    pane->select(5);
    child<QToolButton>(*pane, "zones.grid.2×3")->click();
    EXPECT_EQ(pane->gridAlert(), nullptr) << "the current layout asks nothing";

    child<QToolButton>(*pane, "zones.grid.3×3")->click();
    // Clicking the segment only asks. The grid and the calibration stay as they are until the
    // alert is answered.
    ASSERT_NE(pane->gridAlert(), nullptr);
    EXPECT_EQ(pane->gridAlert()->text(), "Switch to 3×3?");
    // The number is taken from the dataset, so the text must follow the taps that are recorded and
    // the test does not fix how many there are.
    EXPECT_EQ(pane->gridAlert()->informativeText(),
              QString("The %1 taps recorded for 2×3 will be replaced. Your bump examples are kept.")
                  .arg(model.dataset().zoneTapCount()));
    // A checkable button turns itself on when clicked, so the pane has to set the segments back
    // while the question is open.
    EXPECT_TRUE(child<QToolButton>(*pane, "zones.grid.2×3")->isChecked()) << "the segments keep the model's layout";
    picture(*pane->gridAlert(), "zones-grid-alert");
    pane->gridAlert()->findChild<QPushButton*>("zones.gridAlert.cancel")->click();
    QApplication::processEvents();
    EXPECT_EQ(pane->gridAlert(), nullptr);
    // Cancelling must clear the pending layout as well as the alert, or a later answer could still
    // refer to it.
    EXPECT_EQ(pane->pendingGrid(), std::nullopt);
    EXPECT_EQ(model.grid(), (Grid{2, 3}));
    EXPECT_FALSE(model.calibration().has_value());

    child<QToolButton>(*pane, "zones.grid.3×3")->click();
    pane->gridAlert()->findChild<QPushButton*>("zones.gridAlert.switch")->click();
    QApplication::processEvents();
    // The switch and the calibration are one step: the old taps don't fit the new zones, so new
    // ones are asked for at once.
    EXPECT_EQ(model.grid(), (Grid{3, 3}));
    ASSERT_TRUE(model.calibration().has_value());
    // 15 taps per zone come in three blocks of 5, and none has been made yet, so a full block
    // remains.
    EXPECT_EQ(model.calibration()->perZone, 15);
    EXPECT_EQ(model.calibration()->remainingInBlock(), 5) << "taps asked for in blocks of 5";
    EXPECT_EQ(pane->pendingGrid(), std::nullopt);
    EXPECT_EQ(header(*pane), "Zone 1") << "a new layout starts at the first zone";
    EXPECT_TRUE(child<QToolButton>(*pane, "zones.grid.3×3")->isChecked());
}

TEST_F(ZonesPaneView, DialogsCloseAsCancelledWhenWhatTheyWereOpenedForChanges) {
    auto& model = makeApp(true, {}, Grid{2, 2});
    auto pane = makePane(model);
    pane->select(2);
    chooseKind(*pane, ActionKind::openApp);
    // A QPointer becomes null when the object is destroyed. It tells a sheet that was really
    // deleted from one the pane merely forgot.
    QPointer<AppPicker> picker = pane->appPicker();
    landPickerWork();
    model.startCalibration(Grid{3, 3}); // another layout, while the sheet is open
    QApplication::processEvents();
    // Delivers the pending deletion. Without it the picker would still exist at the next check
    // although the pane has let go of it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane->appPicker(), nullptr);
    EXPECT_TRUE(picker.isNull());
    // The sheet was opened for zone 2 of the old layout. The first zone is where the selection
    // goes after a change, so this makes sure the cancelled choice did not end up there.
    EXPECT_NE(model.action(0).kind, ActionKind::openApp);

    // The model is at 3×3 by now, so 2×2 counts as another layout and asks.
    child<QToolButton>(*pane, "zones.grid.2×2")->click();
    ASSERT_NE(pane->gridAlert(), nullptr);
    model.startCalibration(Grid{2, 3}); // the layout the alert talks about is gone
    QApplication::processEvents();
    EXPECT_EQ(pane->gridAlert(), nullptr);
    EXPECT_EQ(pane->pendingGrid(), std::nullopt);
    // The grid is the one set from outside, neither the 2×2 of the alert nor the 3×3 it was asked
    // under.
    EXPECT_EQ(model.grid(), (Grid{2, 3})) << "the stale alert switched nothing";
}

TEST_F(ZonesPaneView, FocusRequestIsCarriedOutOnAppearingAndWhileShown) {
    auto& model = makeApp(true, {}, Grid{3, 3});
    // The request is placed before the pane exists, as when the settings window is opened by the
    // menu. It must be found when the pane appears.
    model.setSettingsFocusZone(2);
    model.setSettingsFocusChoice(ActionKind::runShortcut);
    auto pane = makePane(model);
    EXPECT_EQ(header(*pane), "Zone 3");
    EXPECT_NE(pane->shortcutPicker(), nullptr);
    // A request is used up once it is carried out. If it stayed, the sheet would open again the
    // next time the pane is shown.
    EXPECT_EQ(model.settingsFocusZone(), std::nullopt);
    EXPECT_EQ(model.settingsFocusChoice(), std::nullopt);
    landPickerWork();
    picture(*pane->shortcutPicker(), "shortcut-picker-full");
    QTest::keyClick(pane->shortcutPicker(), Qt::Key_Escape);
    QApplication::processEvents();

    // While the pane is on screen, the zone action menu asks for zone 7's application.
    model.showSettings("zones", 7, ActionKind::openApp);
    // A request to a pane already on screen arrives through the scheduler, so nothing changes
    // before the posted work has run.
    scheduler.runPosted();
    EXPECT_EQ(header(*pane), "Zone 8");
    EXPECT_NE(pane->appPicker(), nullptr);
    EXPECT_EQ(pane->shortcutPicker(), nullptr);
    EXPECT_EQ(model.settingsFocusZone(), std::nullopt);

    // A zone already doing what was asked is only selected.
    QTest::keyClick(pane->appPicker(), Qt::Key_Escape);
    QApplication::processEvents();
    // Gives zone 1 the kind that is about to be asked for, so that there is nothing left to choose
    // and no sheet is needed.
    model.setAction(ZoneAction{.kind = ActionKind::runShortcut, .shortcutName = "Backup"}, 1);
    model.showSettings("zones", 1, ActionKind::runShortcut);
    scheduler.runPosted();
    EXPECT_EQ(header(*pane), "Zone 2");
    EXPECT_EQ(pane->shortcutPicker(), nullptr);
    EXPECT_EQ(pane->appPicker(), nullptr);
}

TEST_F(ZonesPaneView, FocusOutsideTheGridChangesNothingAndStaysRemembered) {
    auto& model = makeApp(true, {}, Grid{2, 2});
    auto pane = makePane(model);
    pane->select(1);
    // A 2×2 grid ends at zone 3, so zone 8 can't be selected.
    model.showSettings("zones", 8, ActionKind::openApp);
    scheduler.runPosted();
    // Hiding and showing the pane makes it look at the request a second time, on appearing, which
    // must refuse it just like the posted one.
    pane->hide();
    pane->show();
    EXPECT_EQ(header(*pane), "Zone 2");
    EXPECT_EQ(pane->appPicker(), nullptr);
    // The request is kept and not cleared, so it would still be there if a layout with a zone 8
    // came into use.
    EXPECT_EQ(model.settingsFocusZone(), 8);
    EXPECT_EQ(model.settingsFocusChoice(), ActionKind::openApp);
}

} // namespace
} // namespace pelmix::test
