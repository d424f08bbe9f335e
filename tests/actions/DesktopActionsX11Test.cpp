// The zone actions against the headless desktop's X server and window manager (openbox: four desktops, EWMH).
// Probe windows stand in for the applications; they write the keys they receive to a file.
#include <QCoreApplication>

#include "actions/DesktopActions.h"
#include "fakes/CommandOutput.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// GIO reads the XDG data folders once per process, at its first use: the test entries are in place before main().
class DataHome {
public:
    DataHome() {
        fs::create_directories(dir / "applications");
        entry("pelmix-probe", "Pelmix Probe", {"--class", "PelmixProbe", "--instance", "pelmix-probe"});
        entry("pelmix-notes", "Pelmix Notes",
              {"--class", "PelmixNotes", "--instance", "pelmix-notes", "--keys", notesKeys().string()});
        test::writeText(dir / "applications" / "pelmix-hidden.desktop",
                        "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nExec=true\n");
        test::writeText(dir / "applications" / "pelmix-meeting.desktop",
                        "[Desktop Entry]\nType=Application\nName=Pelmix Meeting\nName[de]=Pelmix Besprechung\n"
                        "Icon=camera-video\nStartupWMClass=PelmixMeet\nExec=true --join\n");
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    }
    fs::path notesKeys() const { return dir / "notes-keys"; }

private:
    void entry(const std::string& id, const std::string& name, const std::vector<std::string>& args) {
        std::string exec = test::kProbeWindow;
        for (const auto& arg : args)
            exec += " " + arg;
        test::writeText(dir / "applications" / (id + ".desktop"),
                        "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + " --lifetime 60\n");
    }

    test::TempDir dir;
};
const DataHome dataHome;

TEST(DesktopEntries, ListNameIconWindowClassAndProgram) {
    auto apps = makeApplications();
    // The entries are read aside: wait for the first reading.
    std::vector<AppEntry> installed;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (installed.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        installed = apps->installed();
    }
    auto meeting =
        std::find_if(installed.begin(), installed.end(), [](const AppEntry& e) { return e.id == "pelmix-meeting"; });
    ASSERT_NE(meeting, installed.end());
    EXPECT_EQ(meeting->name, "Pelmix Meeting");
    EXPECT_EQ(meeting->icon, "camera-video");
    EXPECT_EQ(meeting->startupWMClass, "PelmixMeet");
    EXPECT_EQ(meeting->executable, "true");
    EXPECT_TRUE(meeting->path.ends_with("/applications/pelmix-meeting.desktop")) << meeting->path;
    // Hidden from menus, so not offered, yet found by its id.
    EXPECT_TRUE(
        std::none_of(installed.begin(), installed.end(), [](const AppEntry& e) { return e.id == "pelmix-hidden"; }));
    EXPECT_TRUE(apps->find("pelmix-hidden"));
}

class DesktopX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = new QCoreApplication(argc, argv); }
    static void TearDownTestSuite() { delete app; }

    // The installed entries are read aside: windows are told apart by them once the first reading is in.
    void SetUp() override {
        ASSERT_TRUE(eventually([&] { return !actions.applications().installed().empty(); }));
    }

    void TearDown() override {
        // Launched probes are not our children: end them by the process ids their windows carry.
        for (const auto& window : windows->windows())
            if (window.wmClass == "PelmixProbe" || window.wmClass == "PelmixNotes")
                ::kill(static_cast<pid_t>(window.pid), SIGTERM);
        windows->switchToDesktop(0);
    }

    // Polls, running the event loop, for the desktop's doing; with a deadline.
    template <class Condition> bool eventually(Condition condition, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    // Starts a probe window and waits until the window manager manages it and gives it the focus.
    std::unique_ptr<ChildProcess> probe(const std::string& wmClass, const std::string& instance,
                                        const std::string& title, const fs::path& keys = {}) {
        std::vector<std::string> args{"--class", wmClass, "--instance", instance, "--title", title};
        if (!keys.empty())
            args.insert(args.end(), {"--keys", keys.string()});
        auto started = ChildProcess::start(test::kProbeWindow, args);
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
        auto child = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
        const long pid = child->pid();
        // Frontmost by the window manager's word, and holding the X server's input focus, which is what keys reach.
        EXPECT_TRUE(eventually([&] {
            const auto front = actions.workspace().frontmost();
            return front && front->pid == pid &&
                   test::commandOutput("xdotool getwindowfocus getwindowpid") == std::to_string(pid) + "\n";
        })) << wmClass;
        return child;
    }

    // The meeting the finder answers (none when it never answered).
    std::optional<MeetingTarget> locateMeeting() {
        std::optional<MeetingTarget> target;
        bool located = false;
        actions.meetings().locate([&](std::optional<MeetingTarget> found) {
            target = std::move(found);
            located = true;
        });
        EXPECT_TRUE(eventually([&] { return located; }));
        return target;
    }

    // Whether the camera key was pressed into the target's window.
    bool toggleCamera(const MeetingTarget& target) {
        std::optional<bool> pressed;
        actions.meetings().toggleCamera(target, [&](bool p) { pressed = p; });
        EXPECT_TRUE(eventually([&] { return pressed.has_value(); }));
        return pressed.value_or(false);
    }

    std::optional<std::string> frontID() {
        const auto front = actions.workspace().frontmost();
        return front ? front->bundleID : std::nullopt;
    }

    static inline int argc = 1;
    static inline char arg0[] = "pelmix_actions_tests";
    static inline char* argv[] = {arg0, nullptr};
    static inline QCoreApplication* app = nullptr;

    std::unique_ptr<Scheduler> scheduler = makeMainScheduler();
    Permissions permissions{makeX11AccessibilityTrust()};
    DesktopActions actions{permissions, *scheduler, makeX11KeySynthesizer(), makeWindowSystem(), MediaWay::keys};
    std::unique_ptr<WindowSystem> windows = makeWindowSystem();
    test::TempDir dir;
    struct NoGuard final : GuardControl {
        bool isActive() const override { return false; }
        void engage() override {}
        void release() override {}
        void toggle() override {}
        void recoverMicAfterCrash() override {}
        void setMuteMic(bool) override {}
        void setStopCamera(bool) override {}
    } guard;
};

TEST_F(DesktopX11, KeysArriveWithTheirModifiersAndNoneStaysDown) {
    const fs::path keys = dir / "keys";
    auto window = probe("PelmixKeys", "pelmix-keys", "Keys", keys);
    KeySender& sender = actions.keys();
    EXPECT_TRUE(sender.press(KeySender::Key::v, KeyFlag::command | KeyFlag::shift));
    EXPECT_TRUE(sender.press(KeySender::Key::n, KeyFlag::command));
    EXPECT_TRUE(sender.press(KeySender::Key::o, KeyFlag::alternate));
    EXPECT_TRUE(sender.press(KeySender::Key::e, 0));
    EXPECT_TRUE(sender.press(KeySender::Key::leftArrow, 0));
    EXPECT_TRUE(sender.media(KeySender::MediaKey::play));
    EXPECT_TRUE(sender.media(KeySender::MediaKey::volumeDown));
    // Shift 1, Control 4, Alt 8.
    const std::vector<std::string> expected{
        "v 5", "n 4", "o 8", "e 0", "Left 0", "XF86AudioPlay 0", "XF86AudioLowerVolume 0"};
    EXPECT_TRUE(eventually([&] { return lines(keys).size() >= expected.size(); }));
    EXPECT_EQ(lines(keys), expected);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    char down[32];
    XQueryKeymap(display, down);
    for (KeySym sym : {XK_Shift_L, XK_Control_L, XK_Alt_L}) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        EXPECT_FALSE(down[code / 8] & (1 << (code % 8))) << XKeysymToString(sym);
    }
    XCloseDisplay(display);
}

TEST_F(DesktopX11, AKeysymWithoutAKeySendsNothing) {
    const fs::path keys = dir / "keys";
    auto window = probe("PelmixKeys", "pelmix-keys", "Keys", keys);
    auto synthesizer = makeX11KeySynthesizer();
    EXPECT_FALSE(synthesizer->tap("Hangul_J_Phieuf", kModControl));
    EXPECT_FALSE(synthesizer->tap("no such keysym", 0));
    EXPECT_TRUE(synthesizer->tap("e", 0));
    EXPECT_TRUE(eventually([&] { return !lines(keys).empty(); }));
    EXPECT_EQ(lines(keys), std::vector<std::string>{"e 0"});
}

TEST_F(DesktopX11, DesktopRightAndLeftMoveTheCurrentDesktop) {
    ASSERT_EQ(windows->desktopCount(), 4);
    ASSERT_TRUE(eventually([&] { return windows->currentDesktop() == 0; }));
    EXPECT_EQ(actions.runner().perform({ActionKind::desktopRight}, guard), std::nullopt);
    EXPECT_TRUE(eventually([&] { return windows->currentDesktop() == 1; }));
    EXPECT_EQ(actions.runner().perform({ActionKind::desktopRight}, guard), std::nullopt);
    EXPECT_TRUE(eventually([&] { return windows->currentDesktop() == 2; }));
    EXPECT_EQ(actions.runner().perform({ActionKind::desktopLeft}, guard), std::nullopt);
    EXPECT_TRUE(eventually([&] { return windows->currentDesktop() == 1; }));
}

// mutter through Xwayland publishes _NET_NUMBER_OF_DESKTOPS at start but _NET_CURRENT_DESKTOP only from the first
// switch on: the root window of such a start is made here by taking the property away.
TEST_F(DesktopX11, DesktopRightWorksBeforeTheWindowManagerPublishedTheCurrentDesktop) {
    ASSERT_TRUE(eventually([&] { return windows->currentDesktop() == 0; }));
    test::commandOutput("xprop -root -remove _NET_CURRENT_DESKTOP");
    ASSERT_EQ(test::commandOutput("xprop -root _NET_CURRENT_DESKTOP").find("= "), std::string::npos);
    EXPECT_EQ(actions.runner().perform({ActionKind::desktopRight}, guard), std::nullopt);
    EXPECT_TRUE(eventually(
        [&] { return test::commandOutput("xprop -root _NET_CURRENT_DESKTOP").find("= 1") != std::string::npos; }));
}

TEST_F(DesktopX11, AnApplicationIsLaunchedThenBroughtForward) {
    EXPECT_EQ(actions.runner().perform({ActionKind::openApp, "pelmix-probe"}, guard), std::nullopt);
    ASSERT_TRUE(eventually([&] { return frontID() == "pelmix-probe"; }));
    auto other = probe("PelmixOther", "pelmix-other", "Other");
    EXPECT_NE(frontID(), "pelmix-probe");
    EXPECT_EQ(actions.runner().perform({ActionKind::openApp, "pelmix-probe"}, guard), std::nullopt);
    EXPECT_TRUE(eventually([&] { return frontID() == "pelmix-probe"; }));
    EXPECT_EQ(actions.workspace().windowsOf("pelmix-probe").size(), 1u);
}

TEST_F(DesktopX11, ANewNoteOpensTheNotesApplicationAndSendsControlN) {
    ActionRunner runner(permissions, actions.keys(), actions.workspace(), actions.shortcuts(), *scheduler,
                        {"org.example.NotInstalled", "pelmix-notes"});
    EXPECT_EQ(runner.perform({ActionKind::newNote}, guard), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !lines(dataHome.notesKeys()).empty(); }));
    EXPECT_EQ(lines(dataHome.notesKeys()), std::vector<std::string>{"n 4"});
}

TEST_F(DesktopX11, TheMeetWindowComesForwardAndGetsTheCameraKey) {
    const fs::path keys = dir / "meet-keys";
    auto chrome = probe("Google-chrome", "google-chrome", "Meet - abc-defg-hij - Google Chrome", keys);
    auto other = probe("PelmixOther", "pelmix-other", "Other");
    const auto target = locateMeeting();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "Google Meet (Google Chrome)");
    EXPECT_TRUE(eventually([&] { return frontID() == "google-chrome"; }));
    EXPECT_TRUE(toggleCamera(*target));
    EXPECT_TRUE(eventually([&] { return !lines(keys).empty(); }));
    EXPECT_EQ(lines(keys), std::vector<std::string>{"e 4"});
}

TEST_F(DesktopX11, TheCameraKeyReachesTheMeetingsWindowOnlyWhenTheBrowserHasTwo) {
    const fs::path meetKeys = dir / "meet-keys", inboxKeys = dir / "inbox-keys";
    auto meet = probe("Google-chrome", "google-chrome", "Meet - abc-defg-hij - Google Chrome", meetKeys);
    auto inbox = probe("Google-chrome", "google-chrome", "Inbox - Google Chrome", inboxKeys);
    std::optional<MeetingTarget> target;
    actions.meetings().locate([&](std::optional<MeetingTarget> found) { target = std::move(found); });
    ASSERT_TRUE(eventually([&] { return target.has_value(); }));
    // The browser's other window is in front again when the key is due.
    const auto other = actions.workspace().windowsOf("google-chrome");
    auto inboxWindow = std::find_if(other.begin(), other.end(),
                                    [](const WindowInfo& w) { return w.title == "Inbox - Google Chrome"; });
    ASSERT_NE(inboxWindow, other.end());
    ASSERT_TRUE(actions.workspace().activateWindow(inboxWindow->id));
    ASSERT_TRUE(eventually([&] { return windows->activeWindow() == inboxWindow->id; }));

    std::optional<bool> pressed;
    actions.meetings().toggleCamera(*target, [&](bool p) { pressed = p; });
    ASSERT_TRUE(eventually([&] { return pressed.has_value(); }));
    EXPECT_TRUE(*pressed);
    EXPECT_TRUE(eventually([&] { return !lines(meetKeys).empty(); }));
    EXPECT_EQ(lines(meetKeys), std::vector<std::string>{"e 4"});
    EXPECT_TRUE(lines(inboxKeys).empty());
}

// Debian's Chromium showing a meeting page that writes the keys it receives into its title: the camera key reaches
// the page at switch-on and again at switch-off.
TEST_F(DesktopX11, TheMeetingPageInChromiumGetsTheCameraKeyEachTime) {
    std::string chromium = test::commandOutput("command -v chromium");
    while (!chromium.empty() && chromium.back() == '\n')
        chromium.pop_back();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed";
    std::vector<std::string> args{"--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--password-store=basic",
                                  "--user-data-dir=" + (dir / "chromium").string(),
                                  "file://" + (fs::path(test::kFixturesDir) / "pages/meeting.html").string()};
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0)
        args.insert(args.begin(), "--no-sandbox");
    auto started = ChildProcess::start(chromium, args);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
    auto browser = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    auto titleOfMeeting = [&]() -> std::string {
        for (const auto& window : actions.workspace().windowsOf("chromium"))
            if (window.title.starts_with("Meet - abc-defg-hij"))
                return window.title;
        return {};
    };
    ASSERT_TRUE(eventually([&] { return !titleOfMeeting().empty(); }, 30)) << "no meeting window of chromium";
    // As a meeting a user has open: the browser done starting, its page with the keyboard (a key typed reaches the
    // page). Just after its start, on a loaded machine, a key can reach the browser before it gave the page the
    // keyboard, and Chromium takes Control-E itself then (to its address bar, where the next one goes too).
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& window : actions.workspace().windowsOf("chromium"))
                if (window.title.starts_with("Meet - abc-defg-hij"))
                    windows->activate(window.id);
            test::commandOutput("xdotool key x");
            return titleOfMeeting().starts_with("Meet - abc-defg-hij [x");
        },
        30))
        << "the page never got a key: " << titleOfMeeting();
    auto other = probe("PelmixOther", "pelmix-other", "Other");

    // The keys typed until the page had one (once the last of them is in), then the camera key at switch-on and
    // again at switch-off.
    std::string typed, seen;
    ASSERT_TRUE(eventually([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        seen = std::exchange(typed, titleOfMeeting());
        return typed == seen;
    }));
    typed = typed.substr(0, typed.rfind(']'));
    for (const std::string& expected : {typed + " ctrl+e] - Chromium", typed + " ctrl+e ctrl+e] - Chromium"}) {
        SCOPED_TRACE(expected);
        const auto target = locateMeeting();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->name, "Google Meet (Chromium)");
        EXPECT_EQ(target->bundleID, "chromium");
        EXPECT_TRUE(toggleCamera(*target));
        EXPECT_TRUE(eventually([&] { return titleOfMeeting() == expected; })) << titleOfMeeting();
        // Someone else's window in front again between the two.
        ASSERT_TRUE(eventually([&] {
            for (const auto& w : windows->windows())
                if (w.pid == other->pid())
                    return windows->activate(w.id) && windows->activeWindow() == w.id;
            return false;
        }));
    }
}

} // namespace
} // namespace pelmix
