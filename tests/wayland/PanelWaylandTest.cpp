// The tray's panel under sway, where it is a layer-shell surface: it opens in the tray's corner of swaybar, takes
// the keyboard while it is up, and closes on Escape or a click elsewhere but never on its own clicks. And the
// Privacy Guard overlay when the program's windows go through Xwayland: one panel on each output.
#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TestPaths.h"
#include "wayland/WaylandDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace pelmix::e2e {
namespace {

bool sway() {
    const char* session = std::getenv("PELMIX_SESSION");
    return session && std::string(session) == "sway";
}

bool hasX() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A value of sway's IPC answers, through python3's JSON reader: `expression` is evaluated with `r` bound to the
// parsed answer of `swaymsg -t <type> [argument]`.
std::string swayValue(const std::string& type, const std::string& expression, const std::string& argument = {}) {
    return trimmed(run("swaymsg -r -t " + type + (argument.empty() ? "" : " '" + argument + "'") +
                       " | python3 -c \"import json,sys\nr=json.load(sys.stdin)\nprint(" + expression + ")\""));
}

// Where the first output's windows go (the layout less swaybar's strip), as sway reports its first workspace.
QRect usableArea() {
    std::istringstream in(
        swayValue("get_workspaces", "' '.join(str(r[0]['rect'][k]) for k in 'x y width height'.split())"));
    int x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    return {x, y, w, h};
}

// The rectangle sway gives the window whose title is `title`; empty when there is none.
QRect windowRect(const std::string& title) {
    std::istringstream in(run("swaymsg -r -t get_tree | python3 -c \"import json,sys\n"
                              "def walk(n):\n"
                              "  if n.get('name')=='" +
                              title +
                              "' and n.get('pid'): print(*(n['rect'][k] for k in "
                              "('x','y','width','height')))\n"
                              "  [walk(c) for c in n.get('nodes',[])+n.get('floating_nodes',[])]\n"
                              "walk(json.load(sys.stdin))\""));
    int x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    return {x, y, w, h};
}

// The panel's rectangle in `open` (a picture of the layout with the panel up), searched in `corner`: the rows and
// columns that differ from `before`, taken while it was closed.
QRect panelIn(const QImage& open, const QImage& before, QRect corner) {
    QRect found;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x)
            if (std::abs(qGray(open.pixel(x, y)) - qGray(before.pixel(x, y))) > 30)
                found |= QRect(x, y, 1, 1);
    return found;
}

// The rightmost thing drawn in `area` of `shot`: the pixels unlike the background (the colour at the area's right
// end) right of the last run of columns, a few wide, that are background only.
QRect rightmostThingIn(const QImage& shot, QRect area) {
    const int background = qGray(shot.pixel(area.right(), area.center().y()));
    const auto drawn = [&](int x, int y) { return std::abs(qGray(shot.pixel(x, y)) - background) > 30; };
    const auto column = [&](int x) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (drawn(x, y))
                return true;
        return false;
    };
    int x = area.right();
    while (x >= area.left() && !column(x))
        --x;
    const int right = x;
    for (int still = 0; x >= area.left() && still < 3; --x)
        still = column(x) ? 0 : still + 1;
    QRect found;
    for (int cx = x + 1; cx <= right; ++cx)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (drawn(cx, y))
                found |= QRect(cx, y, 1, 1);
    return found;
}

// The y of the hairline between the panel's zone map and its command rows: the last line across the panel that is
// one colour and unlike the lines above and below it.
int rowsDivider(const QImage& open, QRect panel) {
    auto line = [&](int y) {
        const QRgb first = open.pixel(panel.left() + 20, y);
        for (int x = panel.left() + 20; x <= panel.right() - 40; ++x)
            if (open.pixel(x, y) != first)
                return std::optional<QRgb>();
        return std::optional<QRgb>(first);
    };
    int divider = -1;
    for (int y = panel.top() + 2; y < panel.bottom() - 2; ++y) {
        const auto here = line(y), above = line(y - 1), below = line(y + 1);
        if (here && above && below && *here != *above && *here != *below)
            divider = y;
    }
    return divider;
}

class PanelWayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway())
            GTEST_SKIP() << "the panel is a layer surface under sway (PELMIX_SESSION=sway)";
    }
    void TearDown() override {
        program_.stop(SIGKILL);
        for (pid_t pid : helpers_)
            ::kill(pid, SIGTERM);
    }

    // Starts a helper program in the background; stopped at the case's end.
    void spawn(const std::string& command) {
        const std::string line = "(exec " + command + ") >/dev/null 2>&1 & echo $!";
        const pid_t pid = static_cast<pid_t>(std::atoi(run(line).c_str()));
        if (pid > 0)
            helpers_.push_back(pid);
    }

    // A keyboard and a pointer on the seat for the whole case, as a user's desktop has (the headless one has
    // none): a virtual keyboard that wtype holds while it waits, and a virtual pointer.
    void userSeat() {
        spawn("wtype -s 3600000 -k Shift_L");
        spawn(std::string(test::kVirtualPointer) + " --lifetime 300");
        ASSERT_TRUE(poll([] { return swayValue("get_seats", "r[0]['capabilities']") == "3"; }, 20))
            << "the seat has no keyboard and pointer: " << run("swaymsg -t get_seats");
    }

    // A white window of its own (a native Wayland one) filling the focused output's workspace.
    void brightWindow(const std::string& title = "Bright") {
        spawn("env QT_QPA_PLATFORM=wayland " + std::string(test::kBrightWindow) + " --title " + title +
              " --lifetime 300");
        ASSERT_TRUE(poll([&] { return !windowRect(title).isEmpty(); }, 30)) << "the bright window never showed";
    }

    // The program as a user's desktop starts it (no Qt platform named), trained so no settings window opens.
    void start(std::map<std::string, std::string> environment = {{"QT_QPA_PLATFORM", ""}}) {
        Store(program_.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
        ASSERT_TRUE(program_.start(
            {.arguments = {"--test-hooks"}, .scene = restingScene(120), .environment = std::move(environment)}));
        ASSERT_TRUE(program_.waitForLog("Test hooks enabled", 60)) << program_.logText();
        ASSERT_TRUE(poll([&] { return !(item_ = firstTrayItem()).first.empty(); }, 30)) << "no tray item";
    }

    // A click on the tray icon (the host calls Activate at the click's place, on the bar).
    void clickTrayIcon(QPoint at = {1900, 10}) {
        run("dbus-send --session --type=method_call --dest=" + item_.first + " " + item_.second +
            " org.kde.StatusNotifierItem.Activate int32:" + std::to_string(at.x()) + " int32:" +
            std::to_string(at.y()));
    }

    // The seat's pointer moved through `path` in small steps of motion, as a user's pointer moves (sway's own cursor
    // commands only warp it); with `click`, its left button then pressed at the path's end, and released `holdMs`
    // later.
    static void movePointer(const std::vector<QPoint>& path, bool click = false, int holdMs = 100) {
        // Absolute motion spans the whole layout, every output side by side.
        const std::string layout = swayValue(
            "get_outputs", "str(max(o['rect']['x'] + o['rect']['width'] for o in r)) + ' ' + "
                           "str(max(o['rect']['y'] + o['rect']['height'] for o in r))");
        std::string line = std::string(test::kVirtualPointer) + " --extent " + layout;
        for (QPoint at : path)
            line += " --to " + std::to_string(at.x()) + " " + std::to_string(at.y());
        run(line + (click ? " --click --hold " + std::to_string(holdMs) : ""));
    }

    // A click of the seat's pointer at a place of the layout.
    static void clickAt(QPoint at) {
        run("swaymsg seat seat0 cursor set " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
            " && swaymsg seat seat0 cursor press button1 && swaymsg seat seat0 cursor release button1");
    }

    // Whether the panel shows in `corner` (a region of the first output): the region looks unlike itself in
    // `before`, taken while the panel was closed.
    static bool showsIn(const QImage& before, QRect corner, const std::string& name) {
        const QImage shot = grimShot("sway-" + name, QRect(0, 0, 1920, 1080));
        return !shot.isNull() && meanDifferenceOf(shot, before, corner) > 20;
    }

    Program program_;
    std::vector<pid_t> helpers_;
    std::pair<std::string, std::string> item_;
};

TEST_F(PanelWayland, ThePanelClosesOnEscapeAndOnAClickInAnotherWindowAndStaysForItsOwnClicksAndOtherKeys) {
    userSeat();
    brightWindow();
    // Qt's Wayland plugin and its D-Bus tray icon leave allocations of their own at exit, which the sanitizer's
    // leak check would turn into exit status 1.
    start({{"QT_QPA_PLATFORM", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    const QRect area = usableArea();
    // The panel opens below the bar at the right (the tray's corner); its on/off switch is at the header's right.
    const QRect corner(area.right() - 300, area.top() + 10, 280, 180);
    const QPoint panelSwitch(area.right() - 36, area.top() + 34);

    struct Case {
        std::string name;
        std::function<void()> act;
        bool staysOpen;
        std::function<void()> before = {};
    };
    const Case cases[] = {
        {"escape", [] { run("wtype -k Escape"); }, false},
        {"click-in-another-window", [&] { clickAt(windowRect("Bright").center()); }, false},
        {"other-key", [] { run("wtype q"); }, true},
        {"click-on-its-switch", [&] { clickAt(panelSwitch); }, true},
        // The program's own settings window beside it: the panel takes the keyboard from it and stays, until a
        // click in that window.
        {"click-in-the-settings-window", [&] { clickAt(windowRect("Pelmix").center()); }, false,
         [&] {
             ASSERT_TRUE(Program::sendHook("settings"));
             ASSERT_TRUE(poll([] { return !windowRect("Pelmix").isEmpty(); }, 20)) << "no settings window";
             std::this_thread::sleep_for(std::chrono::milliseconds(1000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        const QImage before = grimShot("sway-panel-closed-" + c.name, QRect(0, 0, 1920, 1080));
        ASSERT_FALSE(before.isNull());
        clickTrayIcon();
        ASSERT_TRUE(poll([&] { return showsIn(before, corner, "panel-open-" + c.name); }, 20))
            << "the panel did not open";
        // Time for a close to show, should one come on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(showsIn(before, corner, "panel-open-" + c.name)) << "the panel closed on its own";
        c.act();
        if (c.staysOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(showsIn(before, corner, "panel-after-" + c.name)) << "the panel closed";
            clickTrayIcon(); // closes it for the next case
        } else {
            EXPECT_TRUE(poll([&] { return !showsIn(before, corner, "panel-after-" + c.name); }, 10))
                << "the panel stayed open";
        }
        ASSERT_TRUE(poll([&] { return !showsIn(before, corner, "panel-closed-again-" + c.name); }, 10));
    }
    // The click on the switch reached it: the program is paused.
    EXPECT_TRUE(program_.waitForStatus([](const Json& s) { return !s.value("enabled", true); }, 10))
        << program_.logText();

    // The key equivalents act while the panel is open: "Quit Pelmix" is Ctrl+Q.
    const QImage before = grimShot("sway-panel-closed-ctrl-q", QRect(0, 0, 1920, 1080));
    clickTrayIcon();
    ASSERT_TRUE(poll([&] { return showsIn(before, corner, "panel-open-ctrl-q"); }, 20)) << "the panel did not open";
    run("wtype -M ctrl q -m ctrl");
    EXPECT_EQ(program_.waitForExit(30), 0) << "Ctrl+Q did not quit: " << program_.logText();
}

// sway focuses the window under the pointer as it moves (its default focus_follows_mouse): the panel stays up while
// the pointer travels from the icon over another window to the panel's "Privacy Guard" row, and the click there
// turns the guard on.
TEST_F(PanelWayland, ThePanelStaysOpenWhileThePointerCrossesAnotherWindowToItsRow) {
    userSeat();
    brightWindow();
    start({{"QT_QPA_PLATFORM", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    const QRect area = usableArea();
    const QRect corner(area.right() - 400, area.top(), 400, area.height() / 2);
    const QPoint icon(1900, 10);
    movePointer({icon});
    const QImage before = grimShot("sway-travel-closed", QRect(0, 0, 1920, 1080));
    ASSERT_FALSE(before.isNull());
    clickTrayIcon();
    ASSERT_TRUE(poll([&] { return showsIn(before, corner, "travel-open"); }, 20)) << "the panel did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const QImage open = grimShot("sway-travel-open", QRect(0, 0, 1920, 1080));
    const QRect panel = panelIn(open, before, corner);
    const int divider = rowsDivider(open, panel);
    ASSERT_GT(divider, panel.top()) << "no command rows found in the panel at " << panel.x() << "," << panel.y();
    // The first row ("Privacy Guard") starts 6 px below the hairline and is at least 16 px tall.
    const QPoint row(panel.center().x(), divider + 1 + 6 + 8);
    // Down into the window beside the panel, then across to the row, as a hand moves it.
    const QPoint inWindow(panel.left() - 200, row.y());
    movePointer({icon, inWindow});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(showsIn(before, corner, "travel-in-window")) << "the panel closed as the pointer entered the window";
    movePointer({inWindow, row});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Whole, as it opened: no change of its size came back from the compositor late.
    const QRect atRow = panelIn(grimShot("sway-travel-at-row", QRect(0, 0, 1920, 1080)), before, corner);
    EXPECT_EQ(atRow.bottom(), panel.bottom()) << "the panel's height changed";
    run("swaymsg seat seat0 cursor press button1 && swaymsg seat seat0 cursor release button1");
    // (The status last read is returned whether or not it was accepted.)
    const auto guardOn = [](const Json& s) { return s.value("guardActive", false); };
    const auto status = program_.waitForStatus(guardOn, 10);
    EXPECT_TRUE(status && guardOn(*status))
        << "the click on Privacy Guard did not reach the panel (the row at " << row.x() << "," << row.y() << ")";
}

TEST_F(PanelWayland, ThePanelOpensAtTheTraysEndOfTheBarWhereverTheBarIs) {
    start();
    // The tray is at the right end of the bar; the desktop's PELMIX_BAR puts the bar at the top or the bottom.
    const bool top = swayValue("get_bar_config", "r['position']", "bar-0") == "top";
    const QRect area = usableArea();
    const QRect atTheTray(area.right() - 300, top ? area.top() + 10 : area.bottom() - 190, 280, 180);
    const QRect farEnd(area.right() - 300, top ? area.bottom() - 190 : area.top() + 10, 280, 180);
    const std::string bar = top ? "bar-top" : "bar-bottom";
    const QImage before = grimShot("sway-panel-closed-" + bar, QRect(0, 0, 1920, 1080));
    ASSERT_FALSE(before.isNull());
    // The host reports the click on the icon, at the bar's right end.
    clickTrayIcon(QPoint(1900, top ? 10 : 1070));
    EXPECT_TRUE(poll([&] { return showsIn(before, atTheTray, "panel-open-" + bar); }, 20))
        << "no panel at the tray's end of the bar (" << bar << ")";
    EXPECT_FALSE(showsIn(before, farEnd, "panel-open-" + bar)) << "the panel reaches the bar's other side";
}

// A tray in the middle of the bar (waybar can put it anywhere): the panel opens under the click the host reports,
// beside the bar, not in the bar's corner.
TEST_F(PanelWayland, ThePanelOpensUnderTheClickTheHostReports) {
    start();
    const QRect area = usableArea();
    const QPoint click(area.center().x(), 10);
    const QRect under(click.x() - 100, area.top() + 10, 200, 150);
    const QRect corner(area.right() - 300, area.top() + 10, 280, 150);
    const QImage before = grimShot("sway-panel-closed-mid-bar", QRect(0, 0, 1920, 1080));
    ASSERT_FALSE(before.isNull());
    clickTrayIcon(click);
    EXPECT_TRUE(poll([&] { return showsIn(before, under, "panel-open-mid-bar"); }, 20)) << "no panel under the click";
    EXPECT_FALSE(showsIn(before, corner, "panel-open-mid-bar")) << "the panel is in the bar's corner";
}

// A click of the seat's pointer on the icon itself, wherever the bar's tray shows it (swaybar passes the click's
// place on the output with Activate, waybar its place in the icon): the panel opens under the icon, its box
// spanning the icon's centre, its top at the bar's edge, a long press as a click. The icon is found as the rightmost thing on the bar, whose
// tray is at its right end, once the program's start changed it.
TEST_F(PanelWayland, AClickOnTheIconOpensThePanelUnderIt) {
    userSeat();
    const QRect area = usableArea();
    const bool top = area.top() > 0;
    const QRect bar = top ? QRect(0, 0, 1920, area.top()) : QRect(0, area.bottom() + 1, 1920, 1080 - area.bottom() - 1);
    ASSERT_FALSE(bar.isEmpty()) << "no bar beside the usable area";
    // Away from the bar, so the bar shows no hover when the icon comes.
    movePointer({area.center()});
    const QImage empty = grimShot("sway-bar-without-icon", QRect(0, 0, 1920, 1080));
    ASSERT_FALSE(empty.isNull());
    const QRect lastBefore = rightmostThingIn(empty, bar);
    start();
    QRect icon, seen;
    ASSERT_TRUE(poll(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            seen = std::exchange(icon, rightmostThingIn(grimShot("sway-bar-with-icon", QRect(0, 0, 1920, 1080)), bar));
            return !icon.isEmpty() && icon != lastBefore && icon == seen;
        },
        30))
        << "no icon on the bar";
    ASSERT_LT(icon.width(), 40) << "more than the icon: " << icon.x() << "," << icon.y() << " " << icon.width();
    // The compositor draws the pointer into the pictures: it rests at the same place in each, far from the panel.
    const QPoint rest(area.center().x(), top ? area.bottom() - 40 : area.top() + 40);
    const QRect search = top ? area.adjusted(0, 0, 0, -100) : area.adjusted(0, 100, 0, 0);
    movePointer({area.center(), rest});
    const QImage before = grimShot("sway-icon-panel-closed", QRect(0, 0, 1920, 1080));
    // A click, a long press (the bar holds the pointer until the button is up), a click.
    for (const int hold : {100, 1200, 100}) {
        SCOPED_TRACE("the button held " + std::to_string(hold) + " ms");
        movePointer({rest, icon.center()}, true, hold);
        movePointer({icon.center(), rest});
        QRect panel, last;
        ASSERT_TRUE(poll(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                last = std::exchange(panel, panelIn(grimShot("sway-icon-panel-open", QRect(0, 0, 1920, 1080)),
                                                    before, search));
                return panel.height() > 100 && panel == last;
            },
            20))
            << "the panel did not open on a click at " << icon.center().x() << "," << icon.center().y();
        EXPECT_LE(panel.left(), icon.center().x()) << "the panel at " << panel.x() << " under the icon at " << icon.x();
        EXPECT_GE(panel.right(), icon.center().x()) << "the panel at " << panel.x() << " under the icon at " << icon.x();
        const int gap = top ? panel.top() - bar.bottom() : bar.top() - panel.bottom();
        EXPECT_GT(gap, 0) << "the panel overlaps the bar";
        EXPECT_LT(gap, 12) << "the panel is away from the bar's edge";
        run("wtype -k Escape");
        ASSERT_TRUE(poll([&] { return panelIn(grimShot("sway-icon-panel-closed-again", QRect(0, 0, 1920, 1080)),
                                              before, search).isEmpty(); }, 10))
            << "Escape left the panel open";
    }
}

TEST_F(PanelWayland, ThroughXwaylandTheGuardCoversEveryOutput) {
    if (!hasX())
        GTEST_SKIP() << "needs Xwayland";
    const char* outputs = std::getenv("PELMIX_OUTPUTS");
    const int count = outputs && std::atoi(outputs) > 0 ? std::atoi(outputs) : 1;
    // A white window on each output, so an uncovered one reads bright.
    for (int i = 1; i <= count; ++i) {
        run("swaymsg focus output HEADLESS-" + std::to_string(i));
        brightWindow("Bright" + std::to_string(i));
    }
    run("swaymsg focus output HEADLESS-1");
    auto centre = [](const QImage& shot) { return meanBrightnessOf(shot, QRect(860, 440, 200, 200)); };
    for (int i = 1; i <= count; ++i)
        ASSERT_GT(centre(grimShot("sway-xwayland-before-" + std::to_string(i), {}, "HEADLESS-" + std::to_string(i))),
                  240);

    start({{"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(Program::sendHook("guard"));
    for (int i = 1; i <= count; ++i) {
        SCOPED_TRACE("output " + std::to_string(i));
        const std::string output = "HEADLESS-" + std::to_string(i);
        EXPECT_TRUE(
            poll([&] { return centre(grimShot("sway-xwayland-guard-" + std::to_string(i), {}, output)) < 60; }, 20))
            << "the output is not covered";
    }
}

// The X windows of Xwayland's root that are `width` pixels wide and shown: their geometry and colour depth.
struct ShownXWindow {
    QRect rect; // on the screen
    int depth = 0;
    bool ours = false; // of the program (its WM_CLASS)
};

std::vector<ShownXWindow> shownXWindowsOfWidth(int width) {
    std::vector<ShownXWindow> found;
    std::istringstream in(run("xwininfo -root -tree 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        // "WxH+X+Y  +AX+AY": the place in the parent (a window manager's frame, when it has one), then on the screen.
        int w = 0, h = 0, x = 0, y = 0, ax = 0, ay = 0;
        const auto at = line.find(" " + std::to_string(width) + "x");
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, " %dx%d+%d+%d +%d+%d", &w, &h, &x, &y, &ax, &ay) != 6 || w != width)
            continue;
        std::istringstream id(line);
        std::string window;
        id >> window;
        const std::string info = run("xwininfo -id " + window + " 2>/dev/null");
        const auto depth = info.find("Depth: ");
        if (info.find("IsViewable") != std::string::npos)
            found.push_back({QRect(ax, ay, w, h), depth == std::string::npos ? 0 : std::atoi(info.c_str() + depth + 7),
                             line.find("(\"pelmix\" ") != std::string::npos});
    }
    return found;
}

// The same, as geometry.
std::vector<QRect> xWindowsOfWidth(int width) {
    std::vector<QRect> found;
    for (const ShownXWindow& window : shownXWindowsOfWidth(width))
        found.push_back(window.rect);
    return found;
}

// The program started trained (so no settings window opens) as a desktop starts it, no Qt platform named. Qt's
// D-Bus tray icon leaves allocations of its own at exit, which the sanitizer's leak check would turn into status 1.
bool startTrained(Program& program) {
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    return program.start({.arguments = {"--test-hooks"},
                          .scene = restingScene(120),
                          .environment = {{"QT_QPA_PLATFORM", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}}});
}

// The desktops most users run, their own trays the hosts: KDE Plasma (PELMIX_SESSION=plasma), its tray at the
// right of its bottom panel, and GNOME Shell with the AppIndicator extension (PELMIX_SESSION=gnome-shell), at the
// right of its top bar. The program's icon registers with the desktop's watcher, and the panel opens at the place
// the host reports for the click, beside the bar and inside the screen (the X server alone would put it at the
// screen's centre, where it believes the pointer is).
TEST(PanelDesktops, ThePanelOpensAtTheClickOnTheDesktopsTray) {
    struct Desktop {
        std::string session;
        QPoint click;
        bool barAtTheTop;
    };
    const Desktop desktops[] = {{"plasma", {1800, 1058}, false}, {"gnome-shell", {1794, 16}, true}};
    const char* session = std::getenv("PELMIX_SESSION");
    const Desktop* desktop = nullptr;
    for (const Desktop& d : desktops)
        if (session && d.session == session)
            desktop = &d;
    if (!desktop)
        GTEST_SKIP() << "needs KDE Plasma or GNOME Shell (PELMIX_SESSION=plasma|gnome-shell)";
    const QPoint click = desktop->click;
    Program program;
    ASSERT_TRUE(startTrained(program));
    std::pair<std::string, std::string> item;
    ASSERT_TRUE(poll([&] { return !(item = firstTrayItem()).first.empty(); }, 60)) << program.logText();
    const std::vector<QRect> before = xWindowsOfWidth(302);
    run("dbus-send --session --type=method_call --dest=" + item.first + " " + item.second +
        " org.kde.StatusNotifierItem.Activate int32:" + std::to_string(click.x()) + " int32:" +
        std::to_string(click.y()));
    // Where the window manager put it, once it stays there (a managed window first shows where its frame was made).
    std::vector<QRect> panels, seen;
    ASSERT_TRUE(poll(
        [&] {
            seen = std::exchange(panels, xWindowsOfWidth(302));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return panels.size() > before.size() && panels == seen;
        },
        20))
        << "no panel window: " << run("xwininfo -root -tree") << program.logText();
    const QRect panel = panels.back();
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(panel)) << panel.x() << "," << panel.y();
    EXPECT_LE(panel.left(), click.x());
    EXPECT_GE(panel.right(), click.x());
    const int gap = desktop->barAtTheTop ? panel.top() - click.y() : click.y() - panel.bottom();
    EXPECT_GT(gap, 0) << "beside the bar, not over it";
    EXPECT_LT(gap, 80) << "next to the click: " << panel.y() << "+" << panel.height();
}

// What GNOME Shell's script interface (its unsafe mode, which the test desktop sets) answers for `script`.
std::string shellEval(const std::string& script) {
    const std::filesystem::path file = waylandPictures() / "shell-script.js";
    {
        std::ofstream out(file);
        out << script;
    }
    return run("gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method "
               "org.gnome.Shell.Eval \"eval(imports.byteArray.toString(imports.gi.GLib.file_get_contents('" +
               file.string() + "')[1]))\"");
}

// The AppIndicator extension's indicator's centre, once it shows on the top bar and the bar's layout has settled
// (the same place twice, a second apart); null when none shows within a minute.
QPoint gnomeIndicator() {
    QPoint icon, seen;
    const bool found = poll(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            std::istringstream in(shellEval(
                "let at = '';\n"
                "for (const [name, actor] of Object.entries(imports.ui.main.panel.statusArea))\n"
                "  if (name.startsWith('appindicator-') && actor.visible) {\n"
                "    const [x, y] = actor.get_transformed_position(), [w, h] = actor.get_transformed_size();\n"
                "    at = `${Math.round(x + w / 2)} ${Math.round(y + h / 2)}`;\n"
                "  }\n"
                "at;"));
            std::string answer;
            std::getline(in, answer);
            int x = 0, y = 0;
            if (std::sscanf(answer.c_str(), "(true, '\"%d %d\"')", &x, &y) != 2)
                return false;
            const bool settled = seen == QPoint(x, y);
            seen = icon = QPoint(x, y);
            return settled;
        },
        60);
    return found ? icon : QPoint();
}

// The program started trained, as GNOME starts it, and its indicator's centre on the top bar; null when it did not
// start or no indicator showed.
QPoint startWithIndicator(Program& program) {
    return startTrained(program) ? gnomeIndicator() : QPoint();
}

// A click from a pointer of the shell's own, as a user's pointer gives it: the button held a tenth of a second. (A
// press on the top bar above a maximized window starts the shell's move of that window, which a release at once
// after the press misses: the move then takes the next click, wherever it is.)
void shellClick(QPoint at) {
    shellEval("const {Clutter, GLib} = imports.gi;\n"
              "if (!global.pelmixPointer)\n"
              "  global.pelmixPointer = Clutter.get_default_backend().get_default_seat()\n"
              "    .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);\n"
              "const t = GLib.get_monotonic_time();\n"
              "global.pelmixPointer.notify_absolute_motion(t, " + std::to_string(at.x()) + ", " +
              std::to_string(at.y()) + ");\n"
              "global.pelmixPointer.notify_button(t + 1000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);\n"
              "'pressed';");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shellEval("const {Clutter, GLib} = imports.gi;\n"
              "global.pelmixPointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,\n"
              "  Clutter.ButtonState.RELEASED);\n"
              "'released';");
}

// GNOME Shell's AppIndicator extension calls Activate on a single click only until one has succeeded, then only on
// a double click: each single click on the indicator (a click of a pointer of the shell's own at the icon's centre)
// still opens or closes the panel, next to the icon.
TEST(PanelGnome, ASingleClickOnTheIndicatorTogglesThePanelEveryTime) {
    const char* session = std::getenv("PELMIX_SESSION");
    if (!session || std::string(session) != "gnome-shell")
        GTEST_SKIP() << "needs GNOME Shell (PELMIX_SESSION=gnome-shell)";
    Program program;
    const QPoint icon = startWithIndicator(program);
    ASSERT_FALSE(icon.isNull()) << "no indicator on the top bar: " << program.logText();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("click " + std::to_string(i));
        const bool opens = i % 2 == 1;
        // Apart by more than a double click's time.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        shellClick(icon);
        std::vector<QRect> panels;
        ASSERT_TRUE(poll([&] { return (panels = xWindowsOfWidth(302)).empty() != opens; }, 10))
            << (opens ? "the panel did not open" : "the panel did not close");
        if (opens) {
            EXPECT_LE(panels.back().left(), icon.x());
            EXPECT_GE(panels.back().right(), icon.x());
            EXPECT_LT(std::abs(panels.back().top() - icon.y()), 40) << "next to the icon";
        }
    }
}

bool gnomeShell() {
    const char* session = std::getenv("PELMIX_SESSION");
    return session && std::string(session) == "gnome-shell";
}

// How many of the AppIndicator extension's indicators the top bar holds.
int gnomeIndicators() {
    int count = -1;
    std::sscanf(shellEval("String(Object.keys(imports.ui.main.panel.statusArea)"
                          ".filter(n => n.startsWith('appindicator-')).length);")
                    .c_str(),
                "(true, '\"%d\"')", &count);
    return count;
}

// Switches the AppIndicator extension, the tray's watcher and host, off or on, as the user's extension settings do.
void switchAppIndicators(bool on) {
    shellEval(std::string("imports.ui.main.extensionManager.") + (on ? "enable" : "disable") +
              "Extension('ubuntu-appindicators@ubuntu.com'); 'done';");
}

bool watcherOnTheBus() {
    return run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher")
               .find("boolean true") != std::string::npos;
}

// The extension shows an item once it has read the item's Id and a menu at a real object path; which it read
// first, the item's properties or the owner of its name, was a matter of timing, and without a menu the item was
// dropped in about half the starts. The icon is on the top bar at each of several starts of the program in a row,
// when the program started before the extension was switched on, and again after the extension was switched off
// and on; a click on it still opens the panel. (scripts/test starts GNOME Shell itself several times for this case.)
TEST(PanelGnome, TheIconIsOnTheTopBarAtEveryStart) {
    if (!gnomeShell())
        GTEST_SKIP() << "needs GNOME Shell (PELMIX_SESSION=gnome-shell)";
    for (int start = 1; start <= 6; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Program program;
        ASSERT_FALSE(startWithIndicator(program).isNull()) << "no indicator on the top bar: " << program.logText();
        EXPECT_EQ(program.stop(SIGTERM), 0);
        ASSERT_TRUE(poll([] { return gnomeIndicators() == 0; }, 10)) << "the indicator stayed after the exit";
    }
    switchAppIndicators(false);
    ASSERT_TRUE(poll([] { return !watcherOnTheBus(); }, 10)) << "the extension's watcher stayed";
    Program program;
    ASSERT_TRUE(startTrained(program));
    ASSERT_TRUE(program.waitForLog("No system tray", 30)) << program.logText();
    switchAppIndicators(true);
    EXPECT_FALSE(gnomeIndicator().isNull()) << "no indicator once the extension was on: " << program.logText();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("off and on " + std::to_string(round));
        switchAppIndicators(false);
        ASSERT_TRUE(poll([] { return gnomeIndicators() == 0 && !watcherOnTheBus(); }, 10));
        switchAppIndicators(true);
        EXPECT_FALSE(gnomeIndicator().isNull()) << "the indicator did not come back: " << program.logText();
    }
    const QPoint icon = gnomeIndicator();
    ASSERT_FALSE(icon.isNull());
    shellClick(icon);
    EXPECT_TRUE(poll([] { return !xWindowsOfWidth(302).empty(); }, 10)) << "a click opened no panel";
}

// Keys from a keyboard of the shell's own, as a user's keyboard types them: each of `keys` (Clutter's key names,
// such as "Escape" or "Control_L") pressed in order, then all released in the reverse order.
void shellKeys(const std::vector<std::string>& keys) {
    std::string script = "const {Clutter, GLib} = imports.gi;\n"
                         "if (!global.pelmixKeyboard)\n"
                         "  global.pelmixKeyboard = Clutter.get_default_backend().get_default_seat()\n"
                         "    .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);\n"
                         "let t = GLib.get_monotonic_time();\n";
    for (const std::string& key : keys)
        script += "global.pelmixKeyboard.notify_keyval(t += 1000, Clutter.KEY_" + key +
                  ", Clutter.KeyState.PRESSED);\n";
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        script += "global.pelmixKeyboard.notify_keyval(t += 1000, Clutter.KEY_" + *key +
                  ", Clutter.KeyState.RELEASED);\n";
    shellEval(script + "'typed';");
}

// What the shell answers for `expression` (a JavaScript expression giving a string), unquoted.
std::string shellString(const std::string& expression) {
    const std::string answer = trimmed(shellEval("String(" + expression + ");"));
    const std::string start = "(true, '\"", end = "\"')";
    if (answer.rfind(start, 0) != 0 || answer.size() < start.size() + end.size())
        return {};
    return answer.substr(start.size(), answer.size() - start.size() - end.size());
}

// The title of the window that has the keyboard, as the shell sees it; "none" when no window has it.
std::string shellFocus() {
    return shellString("global.display.focus_window ? global.display.focus_window.get_title() : 'none'");
}

// The rectangle the shell gives the window titled `title`; empty when there is none.
QRect shellWindowRect(const std::string& title) {
    std::istringstream in(shellString("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                                      ".find(w => w.get_title() === '" + title + "');"
                                      " if (!w) return ''; const r = w.get_frame_rect();"
                                      " return `${r.x} ${r.y} ${r.width} ${r.height}`; })()"));
    int x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    return {x, y, w, h};
}

// How a case drives a desktop as its user does, and what it reads of it.
struct DesktopHand {
    std::function<void()> clickIcon;
    // Keys pressed in order and released in the reverse order, by their names: "Escape", "q", "Control_L".
    std::function<void(const std::vector<std::string>&)> keys;
    std::function<void(QPoint)> click;
    // The title of the window that has the keyboard.
    std::function<std::string()> focus;
    // Gives the X window "Probe" the keyboard, as the window switcher does.
    std::function<void()> focusProbe;
    // Places outside the panel where a click must close it, by what is there.
    std::vector<std::pair<std::string, QPoint>> outside;
};

// The panel's X window is up.
bool panelShown() {
    return !xWindowsOfWidth(302).empty();
}

// The panel as a menu of the desktop behaves, driven by `hand` for each case: it takes the keyboard when it opens, so
// Escape reaches it (not the window behind, whose keys `keys` records) and closes it; a click at each of the places
// outside closes it; its own clicks and other keys leave it open; its key equivalents act.
void closesAsAMenuDoes(const DesktopHand& hand, Program& program, const std::filesystem::path& keys) {
    struct Case {
        std::string name;
        std::function<void()> act;
        bool staysOpen;
    };
    std::vector<Case> cases = {
        {"escape", [&] { hand.keys({"Escape"}); }, false},
        {"another key", [&] { hand.keys({"q"}); }, true},
        // The on/off switch at the right of the panel's header.
        {"a click on its own switch", [&] {
             const QRect panel = xWindowsOfWidth(302).back();
             hand.click(QPoint(panel.right() - 32, panel.top() + 30));
         }, true},
    };
    for (const auto& [name, at] : hand.outside)
        cases.push_back({"a click " + name, [&hand, at = at] { hand.click(at); }, false});
    cases.push_back({"another window taking the keyboard", hand.focusProbe, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Apart from the last click by more than a double click's time.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        hand.clickIcon();
        ASSERT_TRUE(poll(panelShown, 10)) << "the panel did not open";
        EXPECT_TRUE(poll([&] { return hand.focus() == "Pelmix"; }, 5)) << "the keyboard is with " << hand.focus();
        // What takes the clicks outside the panel, an X window as large as the screen, has an alpha channel: it
        // is clear, never a black screen.
        for (const ShownXWindow& window : shownXWindowsOfWidth(1920))
            EXPECT_TRUE(!window.ours || window.depth == 32) << "an opaque window covers the screen: " << window.depth;
        c.act();
        if (c.staysOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(panelShown()) << "the panel closed";
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            hand.clickIcon();
        } else {
            EXPECT_TRUE(poll([] { return !panelShown(); }, 10)) << "the panel stayed open";
        }
        ASSERT_TRUE(poll([] { return !panelShown(); }, 10)) << "the panel did not close";
    }
    EXPECT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("enabled", true); }, 10))
        << "the click on the switch did not reach it: " << program.logText();
    EXPECT_EQ(test::readText(keys).find("Escape"), std::string::npos) << "the Escape reached the window behind";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    hand.clickIcon();
    ASSERT_TRUE(poll(panelShown, 10)) << "the panel did not open";
    hand.keys({"Control_L", "q"});
    EXPECT_EQ(program.waitForExit(30), 0) << "Ctrl+Q did not quit: " << program.logText();
}

// Helper programs started in the background, ended with the case.
struct Helpers {
    std::vector<pid_t> pids;
    void start(const std::string& command) {
        pids.push_back(static_cast<pid_t>(std::atoi(run("(exec " + command + ") >/dev/null 2>&1 & echo $!").c_str())));
    }
    ~Helpers() {
        for (pid_t pid : pids)
            ::kill(pid, SIGTERM);
    }
};

// An X window at 100,100 that writes the keys it gets to `keys`.
std::string keysWindow(const std::filesystem::path& keys) {
    return std::string(test::kProbeWindow) + " --class Probe --instance probe --title Probe --lifetime 300 --keys " +
           keys.string();
}

// GNOME Shell: a click elsewhere closes the panel in an X window, in a native window, on the top bar and on the
// desktop.
TEST(PanelGnome, ThePanelTakesTheKeyboardAndClosesOnEscapeAndOnAClickOutside) {
    const char* session = std::getenv("PELMIX_SESSION");
    if (!session || std::string(session) != "gnome-shell")
        GTEST_SKIP() << "needs GNOME Shell (PELMIX_SESSION=gnome-shell)";
    // A keyboard on the seat for the whole case, as a user's desktop has (the headless one has none, and the keys
    // of a keyboard that has only just appeared reach no window).
    shellKeys({});
    test::TempDir dir;
    const std::filesystem::path keys = dir.path() / "probe-keys";
    Helpers helpers;
    helpers.start(keysWindow(keys));
    helpers.start(std::string("env WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY") + " wev");
    // Where the shell placed each window, once it stays there.
    const auto placed = [](const std::string& title) {
        QRect seen, rect;
        poll(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                seen = std::exchange(rect, shellWindowRect(title));
                return !rect.isEmpty() && rect == seen;
            },
            30);
        return rect;
    };
    const QRect probe = placed("Probe"), native = placed("wev");
    ASSERT_FALSE(probe.isEmpty()) << "no X window";
    ASSERT_FALSE(native.isEmpty()) << "no native window";
    Program program;
    const QPoint icon = startWithIndicator(program);
    ASSERT_FALSE(icon.isNull()) << "no indicator on the top bar: " << program.logText();
    // A place on the desktop outside every window and the panel, and one on the top bar away from its menus.
    const QPoint desktop(200, 900), topBar(600, 16);
    ASSERT_FALSE(probe.contains(desktop) || native.contains(desktop));
    {
        // What takes the clicks outside the panel is clear: the windows show through it.
        shellClick(icon);
        ASSERT_TRUE(poll(panelShown, 10)) << "the panel did not open";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::filesystem::path shot = waylandPictures() / "gnome-panel-open.png";
        run("gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell/Screenshot --method "
            "org.gnome.Shell.Screenshot.Screenshot false false " + shot.string());
        const QImage picture(QString::fromStdString(shot.string()));
        ASSERT_FALSE(picture.isNull()) << "no screenshot";
        EXPECT_GT(meanBrightnessOf(picture, probe.adjusted(20, 20, -20, -20)), 200) << "the white window is hidden";
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        shellClick(icon);
        ASSERT_TRUE(poll([] { return !panelShown(); }, 10)) << "the panel did not close";
    }
    closesAsAMenuDoes({.clickIcon = [&] { shellClick(icon); },
                       .keys = shellKeys,
                       .click = shellClick,
                       .focus = shellFocus,
                       .focusProbe =
                           [] {
                               shellEval("global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() "
                                         "=== 'Probe').activate(global.get_current_time()); 'done';");
                           },
                       .outside = {{"in an X window", probe.center()},
                                   {"in a native window", native.center()},
                                   {"on the top bar", topBar},
                                   {"on the desktop", desktop}}},
                      program, keys);
}

// GNOME Shell, a maximized native window in use as a user's application is: after a click into it, a click on the
// indicator opens the panel with the keyboard, and Escape half a second later closes it, the keyboard back with the
// window; after a click in the window closed it, and a click on the top bar, one single click on the indicator opens
// it again; a click on the top bar closes it too. Several rounds in a row.
TEST(PanelGnome, AfterAClickInAMaximizedWindowThePanelClosesOnEscapeAndEachSingleClickOpensIt) {
    if (!gnomeShell())
        GTEST_SKIP() << "needs GNOME Shell (PELMIX_SESSION=gnome-shell)";
    // A keyboard on the seat for the whole case (the first key of one that has only just appeared reaches no X
    // window, measured with a plain Xlib window as well).
    shellKeys({});
    Helpers helpers;
    helpers.start("env QT_QPA_PLATFORM=wayland " + std::string(test::kBrightWindow) + " --title Bright --lifetime 300");
    ASSERT_TRUE(poll([] { return !shellWindowRect("Bright").isEmpty(); }, 30)) << "no native window";
    shellEval("global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === 'Bright')"
              ".maximize(imports.gi.Meta.MaximizeFlags.BOTH); 'done';");
    QRect window, seen;
    ASSERT_TRUE(poll(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            seen = std::exchange(window, shellWindowRect("Bright"));
            return window == seen && window.height() > 900;
        },
        30))
        << "the window was not maximized";
    Program program;
    const QPoint icon = startWithIndicator(program);
    ASSERT_FALSE(icon.isNull()) << "no indicator on the top bar: " << program.logText();
    const QPoint inWindow = window.center(), topBar(600, 16);
    // Clicks apart by more than a double click's time, as a user's single clicks are.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); };
    const auto opens = [&](const std::string& when) {
        pause();
        shellClick(icon);
        EXPECT_TRUE(poll(panelShown, 10)) << when << ": a single click on the indicator opened no panel";
        EXPECT_TRUE(poll([] { return shellFocus() == "Pelmix"; }, 5)) << when << ": the keyboard is with "
                                                                       << shellFocus();
    };
    const auto closes = [](const std::string& how) {
        EXPECT_TRUE(poll([] { return !panelShown(); }, 10)) << how << " left the panel open";
    };
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pause();
        shellClick(inWindow);
        ASSERT_TRUE(poll([] { return shellFocus() == "Bright"; }, 5)) << "the keyboard is with " << shellFocus();
        opens("after a click in the window");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shellKeys({"Escape"});
        closes("Escape");
        EXPECT_TRUE(poll([] { return shellFocus() == "Bright"; }, 5)) << "the keyboard is with " << shellFocus();
        opens("again");
        pause();
        shellClick(inWindow);
        closes("a click in the window");
        pause();
        shellClick(topBar);
        opens("after a click in the window and one on the top bar");
        pause();
        shellClick(topBar);
        closes("a click on the top bar");
    }
}

// KDE Plasma, its tray at the right of its bottom panel: a click elsewhere closes the panel in an X window, in a
// native window and on Plasma's panel (its clock). Keys and clicks come from KWin's own input devices.
TEST(PanelPlasma, ThePanelTakesTheKeyboardAndClosesOnEscapeAndOnAClickOutside) {
    const char* session = std::getenv("PELMIX_SESSION");
    if (!session || std::string(session) != "plasma")
        GTEST_SKIP() << "needs KDE Plasma (PELMIX_SESSION=plasma)";
    test::TempDir dir;
    const std::filesystem::path keys = dir.path() / "probe-keys";
    Helpers helpers;
    // A native window as large as the screen, as a maximized application is, and the X window in front of it.
    helpers.start("env QT_QPA_PLATFORM=wayland " + std::string(test::kBrightWindow) + " --title Bright --lifetime 300");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    helpers.start(keysWindow(keys));
    ASSERT_TRUE(poll([] { return !trimmed(run("xdotool search --name '^Probe$'")).empty(); }, 30)) << "no X window";
    Program program;
    ASSERT_TRUE(startTrained(program));
    std::pair<std::string, std::string> item;
    ASSERT_TRUE(poll([&] { return !(item = firstTrayItem()).first.empty(); }, 60)) << program.logText();
    const std::map<std::string, std::string> codes = {{"Escape", "1"}, {"q", "16"}, {"Control_L", "29"}};
    closesAsAMenuDoes(
        {.clickIcon =
             [&] {
                 run("dbus-send --session --type=method_call --dest=" + item.first + " " + item.second +
                     " org.kde.StatusNotifierItem.Activate int32:1800 int32:1058");
             },
         .keys =
             [&](const std::vector<std::string>& names) {
                 std::string line = test::kKWinInput;
                 for (std::size_t i = 0; i < names.size(); ++i)
                     line += (i + 1 < names.size() ? " --hold " : " --key ") + codes.at(names[i]);
                 run(line);
             },
         .click = [](QPoint at) {
             run(std::string(test::kKWinInput) + " --click " + std::to_string(at.x()) + " " + std::to_string(at.y()));
         },
         .focus = [] { return trimmed(run("xdotool getwindowfocus getwindowname 2>/dev/null")); },
         .focusProbe = [] { run("xdotool search --name '^Probe$' windowactivate"); },
         .outside = {{"in an X window", {260, 200}}, {"in a native window", {1200, 500}}, {"on Plasma's panel", {1880, 1058}}}},
        program, keys);
}

// The place of Plasma's system tray on the screen, as its shell's scripting tells the panel's widgets; empty when it
// has none.
QRect plasmaTray() {
    const std::string script =
        "var p = panels()[0], top = p.location == 'top' ? 0 : screenGeometry(0).height - p.height;"
        "p.widgets().forEach(function (w) { if (w.type == 'org.kde.plasma.systemtray')"
        " print(w.geometry.x + ' ' + (top + w.geometry.y) + ' ' + w.geometry.width + ' ' + w.geometry.height); });";
    std::istringstream in(run("qdbus org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript \"" +
                              script + "\" 2>/dev/null"));
    int x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    return {x, y, w, h};
}

// KDE Plasma: a right click on the icon in its tray shows the icon's menu (the left click opens the panel), whose
// rows do what the panel's do: Privacy Guard (the first row) turns the guard on, and Quit Pelmix (the last) ends the
// program, the microphone unmuted. The menu is Plasma's own, chosen from with its keys; that Plasma showed it, the
// menu's "opened" event tells. The icon is found in the tray as the place whose left click opens the panel.
TEST(PanelPlasma, ARightClickOnTheIconShowsTheMenuWhoseRowsDoWhatThePanelsDo) {
    const char* session = std::getenv("PELMIX_SESSION");
    if (!session || std::string(session) != "plasma")
        GTEST_SKIP() << "needs KDE Plasma (PELMIX_SESSION=plasma)";
    run("pactl set-source-mute mic1 0");
    const auto muted = [] { return run("pactl get-source-mute mic1").find("yes") != std::string::npos; };
    const auto kwin = [](const std::string& steps) { run(std::string(test::kKWinInput) + " " + steps); };
    const std::string escape = "--key 1", down = "--key 108", up = "--key 103", enter = "--key 28";
    test::TempDir dir;
    const std::filesystem::path calls = dir.path() / "menu-calls";
    Helpers helpers;
    helpers.start("dbus-monitor --session path=/MenuBar > " + calls.string());
    Program program;
    ASSERT_TRUE(startTrained(program));
    ASSERT_TRUE(poll([] { return !firstTrayItem().first.empty(); }, 60)) << program.logText();
    // Across the tray, a slot at a time, until the icon shows there (Plasma adds it once it has read the item).
    QRect tray;
    QPoint icon;
    poll(
        [&] {
            tray = plasmaTray();
            for (int x = tray.left() + 11; x < tray.right() && icon.isNull(); x += 22) {
                const QPoint at(x, tray.center().y());
                kwin("--click " + std::to_string(at.x()) + " " + std::to_string(at.y()));
                if (poll(panelShown, 2))
                    icon = at;
                kwin(escape);
                if (!poll([] { return !panelShown(); }, 10))
                    break;
            }
            return !icon.isNull();
        },
        60);
    ASSERT_FALSE(panelShown()) << "Escape left the panel open";
    ASSERT_FALSE(icon.isNull()) << "no click in the tray at " << tray.x() << "," << tray.y() << " opened the panel";
    const std::string rightClick = "--right-click " + std::to_string(icon.x()) + " " + std::to_string(icon.y());
    const auto opened = [&](int times) {
        return poll([&] {
            const std::string text = test::readText(calls);
            int count = 0;
            for (auto at = text.find("string \"opened\""); at != std::string::npos;
                 at = text.find("string \"opened\"", at + 1))
                ++count;
            return count >= times;
        }, 10);
    };
    kwin(rightClick);
    ASSERT_TRUE(opened(1)) << "Plasma showed no menu on the right click: " << test::readText(calls);
    EXPECT_FALSE(panelShown()) << "the right click opened the panel";
    kwin(down);
    kwin(enter);
    EXPECT_TRUE(program.waitForStatus([](const Json& s) { return s.value("guardActive", false); }, 10))
        << "Privacy Guard in the menu did not turn the guard on: " << program.logText();
    EXPECT_TRUE(poll(muted, 10)) << "the microphone is not muted";
    // The guard's overlay covers the screen, Plasma's panel too: off again, as its own way out turns it off.
    ASSERT_TRUE(Program::sendHook("guard"));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("guardActive", true); }, 10));
    kwin(rightClick);
    ASSERT_TRUE(opened(2)) << "Plasma showed no menu on the second right click";
    kwin(up);
    kwin(enter);
    EXPECT_EQ(program.waitForExit(30), 0) << "Quit Pelmix in the menu did not end the program: " << program.logText();
    EXPECT_FALSE(muted()) << "the program ended with the microphone muted";
}

} // namespace
} // namespace pelmix::e2e
