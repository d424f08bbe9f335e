// The menu panel on the offscreen platform: what each block shows for the model's state, what its switch, zones,
// rows, notice buttons and keys do, and pictures of each state to look at.
#include "ui/menu/MenuPanel.h"
#include "tests/ui/Grabs.h"
#include "tests/ui/PanelFixture.h"
#include "ui/common/DisplayMap.h"
#include "ui/menu/MenuBarLabel.h"
#include "ui/menu/MenuRow.h"
#include "ui/menu/PanelLabels.h"
#include "ui/menu/Tray.h"
#include "ui/profiles/ProfileSwitcher.h"

#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include <map>

namespace pelmix::test {
namespace {

// Tests call makeApp() first and makePanel() second, because the panel is built from the model
// that makeApp() provides. They then click or send keys to real child widgets, found by object
// name, and compare the texts shown with what the base fixture's fakes recorded. Closing and
// quitting are callbacks that just add a word to events, so the panel stays usable after either
// and a test can go on with it.
class MenuPanelTest : public PanelFixture {
protected:
    // Replaces a panel made earlier in the same test. It dereferences the model, which must exist
    // by now.
    MenuPanel& makePanel() {
        panel = std::make_unique<MenuPanel>(MenuPanelServices{.app = *model,
                                                              .sources = sources,
                                                              .permissions = permissions,
                                                              .clock = clock,
                                                              .dismiss = [this] { events.push_back("dismiss"); },
                                                              .quit = [this] { events.push_back("quit"); }});
        // The width is fixed and the height follows from the content, so the panel has its proper
        // size even in tests that never show it.
        panel->resize(MenuPanel::kWidth, panel->heightForWidth(MenuPanel::kWidth));
        return *panel;
    }

    // Searches all levels below the panel. It gives null when the name or the type does not match,
    // and the callers use the result without a check.
    template <class T> T* child(const char* name) { return panel->findChild<T*>(name); }
    bool shown(const char* name) {
        QWidget* w = panel->findChild<QWidget*>(name);
        // isVisibleTo() tells whether the widget would be seen if the panel were, so it also works
        // on a panel that was never shown. A name that does not exist counts as not shown, so a
        // misspelt one would let an EXPECT_FALSE pass.
        return w && w->isVisibleTo(panel.get());
    }
    QString status() { return child<FadingLabel>("status")->text(); }
    std::vector<std::string> rowNames() {
        std::vector<std::string> out;
        for (MenuRow* row : panel->rows())
            out.push_back(row->objectName().toStdString());
        return out;
    }
    void grab(const QString& name) {
        // The state may have changed since makePanel(), and with it the height, so the panel is
        // fitted again before its picture is taken.
        panel->resize(MenuPanel::kWidth, panel->heightForWidth(MenuPanel::kWidth));
        saveGrab(*panel, name);
    }

    // A member of the derived fixture, so the panel is destroyed before the model, clock and
    // sources that the base class holds.
    std::unique_ptr<MenuPanel> panel;
    std::vector<std::string> events;
};

TEST_F(MenuPanelTest, TrainedShowsTheMapAndCalibrateAgain) {
    makeApp(true);
    makePanel();
    // The first 16 characters are exactly this text, with × counting as one; what the status says
    // after them is left open.
    EXPECT_EQ(status().left(16), "Listening on 2×2");
    EXPECT_TRUE(shown("zoneMap"));
    EXPECT_FALSE(shown("firstRun"));
    EXPECT_FALSE(shown("notice"));
    EXPECT_FALSE(shown("profileSwitcher"));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"row.privacyGuard", "row.calibrate", "row.settings", "row.quit"}));
    // The tooltip names what a click would do, not the present state: it says Pause while
    // listening and Resume while paused.
    EXPECT_EQ(child<QWidget>("enabledSwitch")->toolTip(), "Pause Pelmix");
    grab("panel-trained");
}

// The first-run card stands in for both the map and the calibrate row, as it has a calibrate
// button of its own. The second half trains the same app and expects the open panel to follow
// without being rebuilt.
TEST_F(MenuPanelTest, UntrainedShowsTheFirstRunCardUntilTrained) {
    auto& app = makeApp(false);
    makePanel();
    EXPECT_EQ(status(), "Not calibrated yet");
    EXPECT_TRUE(shown("firstRun"));
    EXPECT_FALSE(shown("zoneMap"));
    EXPECT_EQ(child<WrapLabel>("firstRunText")->text(),
              "Tap each highlighted zone a few times so Pelmix learns your screen. About two minutes.");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"row.privacyGuard", "row.settings", "row.quit"}));
    grab("panel-untrained");

    // Six taps for each of the four zones of a 2×2 grid. Setting them is followed by retrain(),
    // and the panel is looked at after settle().
    Dataset taps = storedDataset({2, 2}, {{"z0", 6}, {"z1", 6}, {"z2", 6}, {"z3", 6}});
    app.setDataset(taps);
    app.retrain();
    settle();
    EXPECT_TRUE(shown("zoneMap"));
    EXPECT_FALSE(shown("firstRun"));
    // Three rows have become four.
    EXPECT_EQ(rowNames().size(), 4u);
}

// The click has to reach both the configuration in memory and the one on disk. The pointer to the
// switch is kept across the clicks, so the panel must update that widget and not replace it.
TEST_F(MenuPanelTest, TheSwitchPausesAndResumes) {
    auto& app = makeApp(true);
    makePanel();
    auto* on = child<QAbstractButton>("enabledSwitch");
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_FALSE(app.config().enabled);
    EXPECT_FALSE(store().loadConfig().enabled) << "written to config.json at once";
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(on->toolTip(), "Resume Pelmix");
    grab("panel-paused");
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_TRUE(app.config().enabled);
    EXPECT_EQ(on->toolTip(), "Pause Pelmix");
}

// One notice block serves several causes in turn, with a single button whose text and effect
// change with the cause. The test walks through them on one panel, so each step also checks that
// nothing of the previous notice is left.
TEST_F(MenuPanelTest, EachNoticeWithItsButton) {
    auto& app = makeApp(true);
    makePanel();
    auto* button = child<QPushButton>("noticeButton");

    // No error, and Accessibility not granted.
    streaming(app, std::nullopt, false);
    ASSERT_TRUE(shown("notice"));
    EXPECT_EQ(child<WrapLabel>("noticeText")->text(), "Allow Accessibility to switch desktops and control music.");
    EXPECT_EQ(button->text(), "Allow…");
    grab("panel-notice-accessibility");
    QTest::mouseClick(button, Qt::LeftButton);
    // One click asks for the permission once and opens one settings page.
    EXPECT_EQ(trust->prompts, 1);
    EXPECT_EQ(trust->opened.size(), 1u);
    EXPECT_TRUE(events.empty()) << "the panel stays open";

    // Accessibility is still missing here, but the sensor's error takes its place in the notice.
    // There is nothing to press for it, so the button goes away.
    streaming(app, "Couldn't read the motion sensor: the device was unplugged", false);
    EXPECT_EQ(child<WrapLabel>("noticeText")->text(), "Couldn't read the motion sensor: the device was unplugged");
    EXPECT_FALSE(button->isVisibleTo(panel.get()));
    EXPECT_EQ(status(), "Motion sensor unavailable");
    grab("panel-notice-error");

    // With both causes gone the notice hides; the update offered next can then be seen.
    streaming(app);
    EXPECT_FALSE(shown("notice"));
    sources.offer("2.1");
    EXPECT_EQ(child<WrapLabel>("noticeText")->text(), "Pelmix 2.1 is available.");
    EXPECT_EQ(button->text(), "Update…");
    grab("panel-notice-update");
    QTest::mouseClick(button, Qt::LeftButton);
    // Unlike the Accessibility button, this one closes the panel, since the update opens a window
    // of its own. The list holds a single entry, so the earlier click added none.
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(windows.calls.back(), "update.show");

    sources.offer(std::nullopt);
    EXPECT_FALSE(shown("notice"));
}

TEST_F(MenuPanelTest, AVeryLongNoticeWrapsInsideTheWidth) {
    auto& app = makeApp(true);
    makePanel();
    // Together this makes a run of 123 characters without a space, so wrapping between words alone
    // would push the label past the panel's width.
    streaming(app, std::string(30, 'x') + "/dev/hidraw0-" + std::string(80, 'y') + " could not be opened", true);
    auto* text = child<WrapLabel>("noticeText");
    EXPECT_EQ(panel->width(), MenuPanel::kWidth);
    // A label not yet laid out may have no width; 200 then stands in for it. The text has to need
    // more than three lines.
    EXPECT_GT(text->heightForWidth(text->width() > 0 ? text->width() : 200), 3 * QFontMetrics(text->font()).height());
    grab("panel-notice-long");
    // Compared after grab(), which has resized the panel to the height of the wrapped text.
    EXPECT_LE(text->geometry().right(), MenuPanel::kWidth);
}

TEST_F(MenuPanelTest, ClickingAZoneRunsItsActionAndKeepsThePanel) {
    auto& app = makeApp(true);
    makePanel();
    panel->show();
    DisplayMap* map = panel->map();
    // The cell's rectangle is in the map's own coordinates, the ones mouseClick() expects for that
    // widget.
    QTest::mouseClick(map, Qt::LeftButton, {}, map->cellRect(1).center().toPoint());
    ASSERT_EQ(actions.performed.size(), 1u);
    // The click goes through the zone's configured action, so it is compared with the app's own
    // answer for zone 1 and not with a fixed value.
    EXPECT_EQ(actions.performed[0], app.action(1));
    EXPECT_EQ(app.ripple()->zone, 1);
    EXPECT_TRUE(events.empty());
}

// Each click is judged by an exact list of events, cleared in between. Quit must record quit
// alone, while the other rows record one dismiss besides their own effect.
TEST_F(MenuPanelTest, RowsCloseThePanelFirstExceptQuit) {
    auto& app = makeApp(true);
    makePanel();
    QTest::mouseClick(child<MenuRow>("row.settings"), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(windows.calls.back(), "settings.show");

    events.clear();
    QTest::mouseClick(child<MenuRow>("row.privacyGuard"), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(guard.calls.back(), "toggle");
    EXPECT_EQ(status(), "Privacy Guard is on");

    events.clear();
    QTest::mouseClick(child<MenuRow>("row.quit"), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"quit"}));

    events.clear();
    QTest::mouseClick(child<MenuRow>("row.calibrate"), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
    ASSERT_TRUE(app.calibration());
    EXPECT_EQ(app.calibration()->perZone, 15);
    EXPECT_EQ(windows.calls.back(), "calibration.show");
    // A calibration is running now, but the guard switched on above is still on, and its text
    // outranks "Calibrating" in the status line.
    EXPECT_EQ(status(), "Privacy Guard is on");
}

TEST_F(MenuPanelTest, TheFirstRunButtonStartsACalibration) {
    // With two profiles the card names the current one and the switcher appears; the untrained
    // test with the default profiles gets the general text.
    auto& app = makeApp(false, {Profile{.id = "default", .name = "Desk"}, Profile{.id = "sofa", .name = "Sofa"}});
    makePanel();
    EXPECT_EQ(child<WrapLabel>("firstRunText")->text(),
              "Calibrate “Desk” on this surface: tap each highlighted zone a few times. About two minutes.");
    EXPECT_TRUE(shown("profileSwitcher"));
    QTest::mouseClick(child<QPushButton>("calibrateButton"), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
    ASSERT_TRUE(app.calibration());
    // The guard is off in this test, so the running calibration shows in the status.
    EXPECT_EQ(status(), "Calibrating");
}

TEST_F(MenuPanelTest, KeyEquivalentsActWhileThePanelIsOpen) {
    makeApp(true);
    makePanel();
    panel->show();
    panel->activateWindow();
    // Shortcuts act in the active window, and no window manager hands out activation on the
    // offscreen platform, so it is set by hand and then waited for.
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get(), 1000));
    QTest::keyClick(panel.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(windows.calls.back(), "settings.show");
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
    QTest::keyClick(panel.get(), Qt::Key_Q, Qt::ControlModifier);
    // The comma shortcut has already recorded its dismiss, so the newest entry is the one to look
    // at. The panel still takes this key because the dismiss callback does not really close it.
    EXPECT_EQ(events.back(), "quit");
}

TEST_F(MenuPanelTest, RowsLightUpUnderThePointer) {
    makeApp(true);
    makePanel();
    panel->show();
    auto* row = child<MenuRow>("row.settings");
    // The pointer does not move: the enter and leave events are made by hand and delivered at once
    // by sendEvent(), so the row's state can be read on the next line.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hover());
    grab("panel-row-hover");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->hover());
}

// Counts the paint events of a widget and of every widget inside it.
class PaintCounter : public QObject {
public:
    // Watches the widgets that exist now; one created later is not counted, so the counter has to
    // be made when the panel is complete.
    explicit PaintCounter(QWidget& root) {
        root.installEventFilter(this);
        for (QWidget* child : root.findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    // Counts by object name, so widgets without a name share one entry. The false it returns lets
    // the painting go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched->objectName().toStdString()];
        return false;
    }
    int total() const {
        int sum = 0;
        for (const auto& [name, count] : paints)
            sum += count;
        return sum;
    }
    // Reading a name that was never painted through operator[] gives 0, which the checks on single
    // widgets rely on.
    std::map<std::string, int> paints;
};

// Works by stages on one shown panel: values that are not displayed cause no paint and no re-fit,
// a new action repaints the map at the same size, and a new notice re-fits the window once.
TEST_F(MenuPanelTest, OnlyAChangeOfWhatItShowsRepaintsOrRefitsThePanel) {
    auto& app = makeApp(true);
    makePanel();
    int fits = 0;
    QObject::connect(panel.get(), &MenuPanel::contentChanged, [&] { ++fits; });
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    // The first paints and any opening animation have to be over before counting starts, or the
    // zero expected below could not hold.
    settleAnimations();
    PaintCounter counter(*panel);

    // A second of status refreshes: the measured rate, noise, threshold and lid move; nothing shown changes.
    for (int i = 1; i <= 4; ++i) {
        // Starts from the current status and moves just these four values, for instance the rate
        // from 801 to 804, so a repaint could come from nothing else.
        SensorStatus status = app.status();
        status.rate = 800 + i;
        status.noise = 0.05 * i;
        status.threshold = 1.0 + 0.1 * i;
        status.lid = 110 + i;
        app.statusPublisher().publish(status);
        // Qt delivers posted repaints from the event loop, so without this they would not have
        // been counted yet.
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.total(), 0);
    EXPECT_EQ(fits, 0) << "nothing to re-fit";

    // A zone's new action repaints the map, and its size stays.
    AppConfig config = app.config();
    // The key "z1" belongs to the zone with index 1, the second cell of the map.
    config.actions["z1"] = ZoneAction{ActionKind::mute};
    app.setConfig(config);
    QApplication::processEvents();
    EXPECT_GT(counter.paints["zoneMap"], 0);
    EXPECT_EQ(fits, 0);

    // A tested zone ripples.
    app.testAction(1);
    // Progress below 1 means the ripple is running; no step of the clock is needed for it to
    // start.
    EXPECT_LT(panel->map()->rippleProgress(), 1.0);

    // The notice that Accessibility brings is shown and the window re-fitted around it.
    counter.paints.clear();
    // The counts are cleared just before, so the paints found after this call belong to the notice
    // and not to the zone's change.
    streaming(app, std::nullopt, false);
    QApplication::processEvents();
    EXPECT_GT(counter.paints["notice"] + counter.paints["noticeText"], 0);
    EXPECT_EQ(fits, 1);
}

// Copies of one QIcon share a cache key, and an icon drawn anew gets another. Equal keys after the
// flash and on the second tap therefore show that both pictures are kept and reused.
TEST_F(MenuPanelTest, TheTrayIconFlashesBetweenTwoPicturesDrawnOnce) {
    auto& app = makeApp(true);
    MenuBarLabel label(app, sources);
    const qint64 resting = label.icon().cacheKey();
    app.handle(detectedTap(1, "z0", 20, scheduler.now()));
    ASSERT_EQ(label.symbol(), "hand.tap.fill");
    const qint64 flashing = label.icon().cacheKey();
    EXPECT_NE(flashing, resting);
    scheduler.advance(0.6); // the flash is over
    ASSERT_EQ(label.symbol(), "hand.tap");
    EXPECT_EQ(label.icon().cacheKey(), resting);
    app.handle(detectedTap(2, "z0", 20, scheduler.now()));
    EXPECT_EQ(label.icon().cacheKey(), flashing);
}

// The panel is centred on the icon, 4 pixels away from it, then moved inside the area. For the
// icon at 1800 in the top bar, centring gives a left edge near 1660, but 1920 - 302 = 1618 is the
// furthest that fits, and the top is 4 + 22 + 4 = 30.
TEST(PanelPlacement, NextToTheIconAndInsideTheWorkArea) {
    const QRect screen(0, 0, 1920, 1080);
    const QRect work(0, 30, 1920, 1050);
    const QSize panel(302, 400);
    struct Case {
        const char* name;
        // No rectangle and an empty one mean the same: the pointer is used as an icon of one
        // pixel. At (500, 500) the panel starts at 500 - 151 = 349 across and 500 + 1 + 4 = 505
        // down; at (10, 900) there is no room below, so it goes above: 900 - 4 - 400 = 496.
        std::optional<QRect> icon;
        QPoint pointer;
        QSize size;
        // The area also limits the size: a panel of 302×400 on 240×320 is cut down to the whole
        // area.
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {"icon in a top bar", QRect(1800, 4, 22, 22), {}, panel, work, QRect(1618, 30, 302, 400)},
        {"icon in the middle of the top", QRect(900, 4, 22, 22), {}, panel, work, QRect(759, 30, 302, 400)},
        {"icon in a bottom panel", QRect(1880, 1050, 24, 24), {}, panel, screen, QRect(1618, 646, 302, 400)},
        {"no geometry: at the pointer", std::nullopt, QPoint(500, 500), panel, screen, QRect(349, 505, 302, 400)},
        {"empty geometry: at the pointer", QRect(), QPoint(10, 900), panel, screen, QRect(0, 496, 302, 400)},
        {"screen too small", QRect(10, 0, 20, 20), {}, panel, QRect(0, 0, 240, 320), QRect(0, 0, 240, 320)},
        // No geometry and no place of the click: the corner where the desktop shows its tray.
        {"no place: a tray at the bottom right", std::nullopt, cornerOf(screen, Qt::BottomRightCorner), panel, screen,
         QRect(1618, 675, 302, 400)},
        {"no place: a tray at the top left", std::nullopt, cornerOf(work, Qt::TopLeftCorner), panel, work,
         QRect(0, 35, 302, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect got = panelGeometry(c.icon, c.pointer, c.size, c.available);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(c.available.contains(got));
    }
}

// A host's Activate(x, y) on the screen (swaybar, Plasma, GNOME Shell) or in the icon (waybar: a click at 1910,17 on
// an icon at 1899,7 comes as 11,10): a place that may be in the icon is the pointer's place, where that is known.
TEST(PanelPlacement, TheClickIsWhereThePointerIsWhenTheHostGaveAPlaceInTheIcon) {
    // The table pins the limit: both coordinates from 0 to 63 count as a place in the icon, so
    // (63, 63) gives the pointer's place. One coordinate outside that range is enough to keep the
    // given place, as with (64, 10), (10, 1070) and (-1900, 10).
    struct Case {
        const char* name;
        QPoint given;
        // When the pointer's place is unknown the given one is kept, even if it may lie in the
        // icon, as there is nothing better to use.
        std::optional<QPoint> pointer;
        QPoint expected;
    };
    const Case cases[] = {
        {"in the icon", {11, 10}, QPoint(1910, 17), {1910, 17}},
        {"in the icon, its far corner", {63, 63}, QPoint(1910, 17), {1910, 17}},
        {"on the screen", {1900, 10}, QPoint(300, 500), {1900, 10}},
        {"beyond any icon", {64, 10}, QPoint(1910, 17), {64, 10}},
        {"on the screen, low", {10, 1070}, QPoint(12, 1068), {10, 1070}},
        {"the pointer unknown", {11, 10}, std::nullopt, {11, 10}},
        {"on a screen left of the first", {-1900, 10}, QPoint(-1890, 12), {-1900, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clickPlace(c.given, c.pointer), c.expected);
    }
}

} // namespace
} // namespace pelmix::test
