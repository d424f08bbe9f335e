// The whole program under a Wayland compositor (scripts/headless-desktop with PELMIX_SESSION=sway, kwin or
// mutter), as a user runs it there: QT_QPA_PLATFORM unset and Qt's Wayland plugin installed. What the outputs show
// is read back from the compositor's own screenshots and saved beside the build for looking at.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TestPaths.h"
#include "wayland/WaylandDesktop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

// What each compositor offers the tests: how it switches workspaces, whether it takes screenshots with grim and
// keys with wtype.
struct Compositor {
    std::string name;
    bool grim;
    bool virtualKeyboard;
    std::string switchToSecond; // a command line that shows the second workspace
    std::string switchToFirst;
};

const Compositor kCompositors[] = {
    // Each output has workspaces of its own: the first output's third one is switched to.
    {"sway", true, true, "swaymsg 'focus output HEADLESS-1; workspace number 3'",
     "swaymsg 'focus output HEADLESS-1; workspace number 1'"},
    {"kwin", false, false,
     "dbus-send --session --type=method_call --dest=org.kde.KWin /KWin org.kde.KWin.setCurrentDesktop int32:2",
     "dbus-send --session --type=method_call --dest=org.kde.KWin /KWin org.kde.KWin.setCurrentDesktop int32:1"},
    // mutter has no public workspace API of its own; its X side (EWMH) is how its own pager switches too.
    {"mutter", false, false, "xdotool set_desktop 1", "xdotool set_desktop 0"},
};

const Compositor* current() {
    const char* session = std::getenv("PELMIX_SESSION");
    for (const Compositor& c : kCompositors)
        if (session && c.name == session)
            return &c;
    return nullptr;
}

// The outputs the desktop was started with (PELMIX_OUTPUTS), side by side.
int outputCount() {
    const char* outputs = std::getenv("PELMIX_OUTPUTS");
    return outputs && std::atoi(outputs) > 0 ? std::atoi(outputs) : 1;
}

bool hasX() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// The whole layout as the compositor draws it (or only `area` of it, in layout coordinates, which is quicker),
// saved under `name`; null when it cannot take one.
QImage screenshot(const Compositor& c, const std::string& name, QRect area = {}) {
    if (!c.grim)
        return {};
    const fs::path file = waylandPictures() / (c.name + "-" + name + ".png");
    const std::string region = area.isNull()
                                   ? ""
                                   : "-g '" + std::to_string(area.x()) + "," + std::to_string(area.y()) + " " +
                                         std::to_string(area.width()) + "x" + std::to_string(area.height()) + "' ";
    run("grim " + region + "'" + file.string() + "' 2>/dev/null");
    return QImage(QString::fromStdString(file.string()));
}

// The mean brightness (0–255) of a 200×200 square centred in `area`.
double meanBrightness(const QImage& image, QRect area) {
    return meanBrightnessOf(image, QRect(area.center() - QPoint(100, 100), QSize(200, 200)));
}

// The outputs side by side, as the desktops lay them out.
QRect outputArea(int index) {
    return QRect(index * 1920, 0, 1920, 1080);
}

// The overlay's veil over the desktop's grey background or a white window reads well below both.
constexpr double kCovered = 60;
// sway's grey background, a white window: what an uncovered output reads.
constexpr double kUncovered = 60;

class WaylandE2E : public ::testing::Test {
protected:
    void SetUp() override {
        compositor_ = current();
        if (!compositor_)
            GTEST_SKIP() << "needs a Wayland test desktop (PELMIX_SESSION=sway|kwin|mutter)";
        run("pactl set-source-mute mic1 0");
    }
    void TearDown() override {
        program_.stop(SIGKILL);
        for (pid_t pid : helpers_) {
            ::kill(pid, SIGTERM);
        }
        if (compositor_)
            run(compositor_->switchToFirst + " >/dev/null 2>&1");
        run("pactl set-source-mute mic1 0");
    }

    // The program as a user's desktop starts it: no Qt platform named.
    void start(bool trained = false) {
        if (trained)
            Store(program_.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
        ASSERT_TRUE(program_.start(
            {.arguments = {"--test-hooks"}, .scene = restingScene(90), .environment = {{"QT_QPA_PLATFORM", ""}}}));
        ASSERT_TRUE(program_.waitForLog("Test hooks enabled", 60)) << program_.logText();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    void guardOn() {
        ASSERT_TRUE(Program::sendHook("guard"));
        ASSERT_TRUE(poll([] { return run("pactl get-source-mute mic1").find("yes") != std::string::npos; }, 20));
    }

    // Starts a helper program in the background; stopped at the case's end.
    void spawn(const std::string& command) {
        const std::string line = "(exec " + command + ") >/dev/null 2>&1 & echo $!";
        const pid_t pid = static_cast<pid_t>(std::atoi(run(line).c_str()));
        if (pid > 0)
            helpers_.push_back(pid);
    }

    // Polls screenshots until every output's centre reads at most `at most`, for at most `seconds`.
    bool waitCovered(const std::string& name, double seconds = 20) {
        return poll(
            [&] {
                const QImage shot = screenshot(*compositor_, name);
                if (shot.isNull())
                    return false;
                for (int i = 0; i < outputCount(); ++i)
                    if (meanBrightness(shot, outputArea(i)) > kCovered)
                        return false;
                return true;
            },
            seconds);
    }

    const Compositor* compositor_ = nullptr;
    Program program_;
    std::vector<pid_t> helpers_;
};

TEST_F(WaylandE2E, TheProgramNamesTheSessionOnceAtStart) {
    start();
    EXPECT_EQ(program_.countLog("Session: Wayland ("), 1) << program_.logText();
    const std::string family = compositor_->name == "sway"   ? "wlroots"
                               : compositor_->name == "kwin" ? "KWin"
                                                             : "mutter";
    EXPECT_TRUE(program_.waitForLog("Session: Wayland (" + family + ")", 5)) << program_.logText();
    EXPECT_EQ(program_.countLog("No display"), 0) << program_.logText();
}

TEST_F(WaylandE2E, TheGuardCoversEveryOutputAndTheWorkspaceSwitchedToWithABrightWindowOnIt) {
    if (!compositor_->grim) {
        // No screenshots here: the overlay's windows go through Xwayland, one per output, and stay visible on the
        // workspace switched to.
        ASSERT_TRUE(hasX());
        start();
        guardOn();
        const auto count = static_cast<std::size_t>(outputCount());
        EXPECT_EQ(waitForWindows("Privacy Guard", count, 20).size(), count) << program_.logText();
        run(compositor_->switchToSecond);
        EXPECT_TRUE(poll([] { return trimmed(run("xdotool get_desktop")) == "1"; }, 10)) << "no switch";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(waitForWindows("Privacy Guard", count, 5).size(), count) << "not on the new workspace";
        EXPECT_EQ(program_.countLog("does not support setting window opacity"), 0);
        return;
    }
    // A white window on the second workspace, then back to the first.
    run(compositor_->switchToSecond);
    spawn(std::string(test::kBrightWindow) + " --title Bright --lifetime 120");
    ASSERT_TRUE(poll(
        [&] {
            const QImage shot = screenshot(*compositor_, "bright-window");
            return !shot.isNull() && meanBrightness(shot, outputArea(0)) > 240;
        },
        30))
        << "the bright window never showed";
    run(compositor_->switchToFirst);

    start();
    const QImage before = screenshot(*compositor_, "before-guard");
    ASSERT_FALSE(before.isNull());
    for (int i = 0; i < outputCount(); ++i)
        ASSERT_GT(meanBrightness(before, outputArea(i)), kUncovered) << "output " << i << " is dark already";
    guardOn();
    EXPECT_TRUE(waitCovered("guard-on")) << "not every output is covered";

    run(compositor_->switchToSecond);
    EXPECT_TRUE(waitCovered("guard-on-second-workspace")) << "the second workspace (a white window) shows";
    EXPECT_EQ(program_.countLog("does not support setting window opacity"), 0);
}

TEST_F(WaylandE2E, AKeyTypedIntoANativeWindowDuringTheTapFeedbackReachesItAndTheWindowKeepsItsSize) {
    if (!compositor_->virtualKeyboard)
        GTEST_SKIP() << compositor_->name << " offers wtype no virtual keyboard";
    const fs::path keys = waylandPictures() / "wev.txt";
    spawn("stdbuf -oL wev > '" + keys.string() + "'");
    auto wevRect = [] {
        return trimmed(run("swaymsg -t get_tree | python3 -c \"import json,sys\n"
                           "def walk(n):\n"
                           "  if n.get('app_id')=='wev' or n.get('name')=='wev': print(n['rect']['width'], "
                           "n['rect']['height'], n['focused'])\n"
                           "  [walk(c) for c in n.get('nodes',[])+n.get('floating_nodes',[])]\n"
                           "walk(json.load(sys.stdin))\""));
    };
    ASSERT_TRUE(poll([&] { return wevRect().ends_with("True"); }, 30)) << "wev never got the focus";
    const std::string size = wevRect();

    start(true);
    ASSERT_TRUE(program_.waitForStatus([](const Json& s) { return s.value("trained", false); }, 30));
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    ASSERT_TRUE(program_.waitForLog("Zone z0 (", 10)) << program_.logText();
    // The capsule is up for 0.85 s from here: the key goes in meanwhile (the picture shows the capsule on the
    // first zone, over the window).
    screenshot(*compositor_, "tap-feedback", QRect(0, 0, 960, 540));
    // A few keys, each from a virtual keyboard of its own (wtype's): on a loaded machine a single one was once seen
    // never to arrive. A feedback that took the focus would let none of them through.
    run("wtype q; wtype q; wtype q");
    EXPECT_TRUE(poll([&] { return test::readText(keys).find("sym: q") != std::string::npos; }, 10))
        << "no key reached the window";
    EXPECT_EQ(wevRect(), size) << "the window was resized or lost the focus";
}

TEST_F(WaylandE2E, WithoutXTheTrayIconRegistersAndTheOverlayCoversTheOutput) {
    if (hasX())
        GTEST_SKIP() << "for a desktop without Xwayland (PELMIX_XWAYLAND=0)";
    start();
    EXPECT_EQ(program_.countLog("No display"), 0) << program_.logText();
    const auto items = [] {
        return run("dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher "
                   "org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "
                   "string:RegisteredStatusNotifierItems");
    };
    EXPECT_TRUE(poll([&] { return items().find("string \"") != std::string::npos; }, 20))
        << "no item registered: " << items();
    if (compositor_->grim) {
        guardOn();
        EXPECT_TRUE(waitCovered("no-x-guard-on")) << "the output is not covered";
    }
}

TEST_F(WaylandE2E, AClickOnTheTrayIconOpensThePanelNextToIt) {
    if (compositor_->name != "sway")
        GTEST_SKIP() << "only swaybar hosts a tray on these desktops";
    start(true); // trained: the settings window does not open on its own
    std::pair<std::string, std::string> item;
    ASSERT_TRUE(poll([&] { return !(item = firstTrayItem()).first.empty(); }, 20)) << "no tray item";
    const QImage before = screenshot(*compositor_, "before-panel");
    ASSERT_FALSE(before.isNull());
    // swaybar is at the top and its tray at the right: the panel opens in that corner, below the bar.
    const QRect corner(1920 - 360, 40, 320, 300), farCorner(40, 1080 - 340, 320, 300);
    ASSERT_NEAR(meanBrightness(before, corner), meanBrightness(before, farCorner), 5);
    run("dbus-send --session --type=method_call --dest=" + item.first + " " + item.second +
        " org.kde.StatusNotifierItem.Activate int32:1900 int32:10");
    EXPECT_TRUE(poll(
        [&] {
            const QImage shot = screenshot(*compositor_, "panel-open");
            return !shot.isNull() && std::abs(meanBrightness(shot, corner) - meanBrightness(before, corner)) > 20 &&
                   std::abs(meanBrightness(shot, farCorner) - meanBrightness(before, farCorner)) < 5;
        },
        20))
        << "no panel in the tray's corner (or it fills the screen)";
}

} // namespace
} // namespace pelmix::e2e
