// The program's way in: with no system tray on the desktop it says so once and opens the settings window; a tray's
// watcher that comes later gets the icon all the same, and one that never answers holds nothing up; the icon's menu
// does what the panel's rows do. Under a
// Wayland session Accessibility follows the session's key route, the tap gate says once what it sees, and nothing
// says that an X11 session is needed.
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pelmix::e2e {
namespace {

TEST(TrayE2E, WithoutATrayItLogsTheWayInAndOpensTheSettings) {
    Program program;
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    ASSERT_TRUE(program.waitForLog("No system tray: open Pelmix's settings to use it", 15));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; }));
    EXPECT_EQ(program.countLog("No system tray"), 1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// A program of the desktop's started in the background for the case, ended (SIGTERM) with it or by stop().
class Helper {
public:
    explicit Helper(const std::string& command)
        : pid_(std::atoi(run("(exec " + command + ") >/dev/null 2>&1 & echo $!").c_str())) {}
    ~Helper() { stop(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    void stop() {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

bool watcherOnTheBus() {
    return run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:" +
               std::string(kWatcher))
               .find("boolean true") != std::string::npos;
}

// The connection that holds `name` on the bus (":1.42"), as dbus-send prints it; empty when none does.
std::string ownerOf(const std::string& name) {
    const std::string reply = run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                  "org.freedesktop.DBus.GetNameOwner string:" +
                                  name + " 2>/dev/null");
    const auto open = reply.find("string \"");
    return open == std::string::npos ? std::string() : reply.substr(open + 8, reply.find('"', open + 8) - open - 8);
}

// What the watcher lists as registered items, as dbus-send prints it.
std::string registeredItems() {
    return run("dbus-send --session --print-reply --dest=" + std::string(kWatcher) +
               " /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:" + kWatcher +
               " string:RegisteredStatusNotifierItems 2>&1");
}

// At a login the autostarted programs often come before the desktop's panel: the program starts without a tray,
// says so and opens the settings window; the watcher that comes 3 s later gets the icon, and so does each one
// after it (the panel or the shell started again). A click on the icon opens the panel, and the settings window
// stays as it was.
TEST(TrayE2E, AWatcherThatComesLaterGetsTheIconAndSoDoesEachOneAfterIt) {
    ASSERT_FALSE(watcherOnTheBus()) << "another watcher is on the desktop's bus";
    Program program;
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(90)}));
    ASSERT_TRUE(program.waitForLog("No system tray: open Pelmix's settings to use it", 15)) << program.logText();
    const std::vector<std::string> settings = waitForWindows("Pelmix", 1, 15);
    ASSERT_EQ(settings.size(), 1u) << "no settings window";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-1";
    // The watcher lists the item by its connection (and its object path, unless it is the usual one).
    const std::string item = '"' + ownerOf(service);
    ASSERT_NE(item, "\"") << "the icon is not on the bus";
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("watcher " + std::to_string(start));
        Helper watcher("status-notifier-watcher");
        ASSERT_TRUE(poll(watcherOnTheBus, 10)) << "status-notifier-watcher did not start";
        EXPECT_TRUE(poll([&] { return registeredItems().find(item) != std::string::npos; }, 10))
            << "the icon did not register: " << registeredItems() << program.logText();
        watcher.stop();
        ASSERT_TRUE(poll([] { return !watcherOnTheBus(); }, 10));
    }
    run("dbus-send --session --type=method_call --dest=" + service +
        " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:1800 int32:10");
    const std::vector<std::string> shown = waitForWindows("Pelmix", 2, 10);
    EXPECT_EQ(shown.size(), 2u) << "the panel did not open beside the settings window";
    EXPECT_NE(std::find(shown.begin(), shown.end(), settings.front()), shown.end()) << "the settings window went";
    EXPECT_EQ(program.countLog("No system tray"), 1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// A watcher that owns its name and never answers: the program starts and answers at once all the same, and says
// once that the watcher did not take the icon.
TEST(TrayE2E, AWatcherThatNeverAnswersHoldsUpNothing) {
    ASSERT_FALSE(watcherOnTheBus()) << "another watcher is on the desktop's bus";
    Helper silent(std::string(test::kSilentBusName) + " --name " + kWatcher +
                  " --path /StatusNotifierWatcher --lifetime 120");
    ASSERT_TRUE(poll(watcherOnTheBus, 10)) << "the silent watcher did not take its name";
    Program program;
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(90)}));
    // Qt's own tray icon waits up to 25 s for the watcher's interface, on the main thread.
    ASSERT_TRUE(program.waitForHooks(15)) << program.logText();
    EXPECT_TRUE(program.waitForStatus([](const Json&) { return true; }, 5)) << program.logText();
    EXPECT_TRUE(program.waitForLog("The tray's watcher did not take the icon", 10)) << program.logText();
    EXPECT_EQ(program.countLog("The tray's watcher did not take the icon"), 1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// The id of the row labelled `label` in the menu's layout, as dbus-send prints GetLayout's answer (each row a
// struct of its id and its properties); -1 when no row has that label.
int menuRowId(const std::string& layout, const std::string& label) {
    const auto at = layout.find("string \"" + label + "\"");
    const auto id = at == std::string::npos ? std::string::npos : layout.rfind("int32 ", at);
    return id == std::string::npos ? -1 : std::atoi(layout.c_str() + id + 6);
}

// A host's menu as a host drives it over the bus: Privacy Guard in it mutes the microphone as the panel's row
// does, and Quit Pelmix, with the guard on, ends the program with the microphone unmuted.
TEST(TrayE2E, QuitInTheIconsMenuEndsTheProgramWithTheMicrophoneRestored) {
    run("pactl set-source-mute mic1 0");
    const auto muted = [] { return run("pactl get-source-mute mic1").find("yes") != std::string::npos; };
    Program program;
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(90)}));
    ASSERT_TRUE(program.waitForHooks(15)) << program.logText();
    const std::string menu = "--dest=org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-1 /MenuBar ";
    const std::string layout = run("dbus-send --session --print-reply " + menu +
                                   "com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string: 2>&1");
    const int guard = menuRowId(layout, "Privacy Guard"), quit = menuRowId(layout, "Quit Pelmix");
    ASSERT_GT(guard, 0) << layout;
    ASSERT_GT(quit, 0) << layout;
    const auto click = [&](int id) {
        run("dbus-send --session --type=method_call " + menu + "com.canonical.dbusmenu.Event int32:" +
            std::to_string(id) + " string:clicked variant:int32:0 uint32:0");
    };
    click(guard);
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("guardActive", false); }, 10))
        << program.logText();
    ASSERT_TRUE(poll(muted, 5)) << "the microphone is not muted";
    click(quit);
    EXPECT_EQ(program.waitForExit(30), 0) << program.logText();
    EXPECT_FALSE(muted()) << "the program ended with the microphone muted";
    run("pactl set-source-mute mic1 0");
}

TEST(TrayE2E, UnderWaylandKeysFollowTheirRouteAndTheTapGateSaysOnceWhatItSees) {
    // Qt still draws through the X server; only the session's name says Wayland. A display that does not answer
    // offers no virtual keyboard: keys go through XTEST to the X server, which offers it, so that route is trusted.
    Program program;
    ASSERT_TRUE(program.start({.scene = restingScene(30), .environment = {{"WAYLAND_DISPLAY", "wayland-0"}}}));
    // Two status files apart: the flag has been refreshed several times.
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("rate", 0.0) > 500; }));
    const auto status = program.waitForStatus([](const Json& s) { return s.value("rate", 0.0) > 500; });
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["accessibility"], true);
    EXPECT_EQ(program.countLog("Needs an X11 session"), 0);
    EXPECT_TRUE(program.waitForLog("Tap gate: the compositor offers no idle time", 5));
    EXPECT_EQ(program.countLog("Tap gate:"), 1);
    EXPECT_EQ(program.countLog("Input Monitoring not granted"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
