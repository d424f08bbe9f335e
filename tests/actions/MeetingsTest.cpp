/*
 * Covers finding a running meeting and pressing its camera shortcut. The first tests call the
 * static choices of Meetings with plain values: which application wins, in which order browsers
 * are searched, and which window titles count as a Meet call. The fixture tests then run a whole
 * Meetings object over fake windows, applications and keys, with a manual scheduler as the clock.
 * There locate() yields a target through a posted callback, and toggleCamera() asks for the
 * target's window, waits in passes for it to be frontmost and only then sends the key.
 */
#include "actions/Meetings.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeKeySynthesizer.h"
#include "fakes/FakeWindowSystem.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

using Tap = test::FakeKeySynthesizer::Tap;

// A running native application in front wins; if the front one is none of them, the order of the
// table decides, not that of the set. With webex and teams-for-linux running and nothing in front,
// Teams is chosen; with both Zoom ids, "Zoom" comes before "us.zoom.Zoom" unless the latter is in
// front.
TEST(MeetingTargets, TheFrontmostNativeApplicationElseTableOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> front;
        std::set<std::string> running;
        std::optional<std::string> expected; // bundle id
        const char* expectedName;
    };
    const std::vector<Case> cases{
        {"Webex frontmost", "webex", {"Zoom", "webex"}, "webex", "Webex"},
        {"an editor frontmost", "org.gnome.TextEditor", {"Zoom", "webex"}, "Zoom", "Zoom"},
        {"nothing frontmost", std::nullopt, {"webex", "teams-for-linux"}, "teams-for-linux", "Microsoft Teams"},
        {"Zoom's second id", std::nullopt, {"us.zoom.Zoom"}, "us.zoom.Zoom", "Zoom"},
        {"both Zoom ids", "firefox", {"us.zoom.Zoom", "Zoom"}, "Zoom", "Zoom"},
        {"the second of both frontmost", "us.zoom.Zoom", {"us.zoom.Zoom", "Zoom"}, "us.zoom.Zoom", "Zoom"},
        {"browsers only", "firefox", {"firefox", "google-chrome"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = Meetings::nativeTarget(c.front, c.running);
        ASSERT_EQ(target.has_value(), c.expected.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->bundleID, *c.expected);
        EXPECT_EQ(target->name, c.expectedName);
        EXPECT_FALSE(target->isBrowserMeet);
    }
}

TEST(MeetingTargets, CameraShortcutsOfTheNativeApplications) {
    struct Case {
        const char* id;
        KeySender::Key key;
        KeyFlags flags;
    };
    const std::vector<Case> cases{
        {"Zoom", KeySender::Key::v, KeyFlag::alternate},
        {"teams-for-linux", KeySender::Key::o, KeyFlag::control | KeyFlag::shift},
        {"com.cisco.webex", KeySender::Key::v, KeyFlag::control | KeyFlag::shift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto target = Meetings::nativeTarget(std::nullopt, {c.id});
        ASSERT_TRUE(target);
        EXPECT_EQ(target->key, c.key);
        EXPECT_EQ(target->flags, c.flags);
    }
}

TEST(MeetingTargets, BrowsersAreSearchedFrontmostFirstThenInTableOrder) {
    // Zoom is running too but is no browser, so it is left out of the order. Firefox moves to the
    // head as the front one, and the rest keep the table's order: Chrome before Brave, though the
    // set sorts Brave first.
    const auto order = Meetings::browserOrder("firefox", {"brave-browser", "firefox", "google-chrome", "Zoom"});
    EXPECT_EQ(order, (std::vector<MeetingBrowser>{
                         {"Firefox", "firefox"}, {"Google Chrome", "google-chrome"}, {"Brave", "brave-browser"}}));
    EXPECT_EQ(Meetings::browserOrder(std::nullopt, {"firefox-esr", "microsoft-edge"}),
              (std::vector<MeetingBrowser>{{"Microsoft Edge", "microsoft-edge"}, {"Firefox", "firefox-esr"}}));

    // The name is put together from the service and the browser, while the key does not depend on
    // the browser: Command-E, which KeySender sends as Control-E.
    const MeetingTarget meet = Meetings::browserTarget({"Firefox", "firefox"});
    EXPECT_EQ(meet.name, "Google Meet (Firefox)");
    EXPECT_EQ(meet.key, KeySender::Key::e);
    EXPECT_EQ(meet.flags, KeyFlag::command);
    EXPECT_TRUE(meet.isBrowserMeet);
}

// Case counts, and a title that merely begins with the letters Meet is not enough, or a page of
// meeting notes would get the camera key.
TEST(MeetingTargets, MeetWindowsAreKnownByTheirTitle) {
    EXPECT_TRUE(Meetings::isMeetTitle("Meet - abc-defg-hij - Google Chrome"));
    EXPECT_TRUE(Meetings::isMeetTitle("Google Meet - Mozilla Firefox"));
    EXPECT_FALSE(Meetings::isMeetTitle("Meeting notes - Mozilla Firefox"));
    EXPECT_FALSE(Meetings::isMeetTitle("meet - lower case"));
}

// Name, key and flags may differ and the targets are still equal; the bundle id and isBrowserMeet
// have to match. Two Zoom installations with different ids are therefore different targets.
TEST(MeetingTargets, EqualByApplicationAndRole) {
    const MeetingTarget a{"Zoom", "Zoom", KeySender::Key::v, KeyFlag::alternate, false};
    EXPECT_EQ(a, (MeetingTarget{"Other name", "Zoom", KeySender::Key::e, KeyFlag::command, false}));
    EXPECT_NE(a, (MeetingTarget{"Zoom", "Zoom", KeySender::Key::v, KeyFlag::alternate, true}));
    EXPECT_NE(a, (MeetingTarget{"Zoom", "us.zoom.Zoom", KeySender::Key::v, KeyFlag::alternate, false}));
}

class MeetingsTest : public ::testing::Test {
protected:
    MeetingsTest() {
        apps.add("org.gnome.TextEditor", "Text Editor");
        // The window class zoom leads to the application id Zoom through this entry; the windows
        // opened below carry the class in lower case.
        apps.add("Zoom", "Zoom").startupWMClass = "zoom";
    }

    std::optional<MeetingTarget> locate() {
        std::optional<MeetingTarget> found;
        bool answered = false;
        meetings->locate([&](std::optional<MeetingTarget> target) {
            found = std::move(target);
            answered = true;
        });
        EXPECT_FALSE(answered); // never inside the call
        scheduler.runPosted();
        EXPECT_TRUE(answered);
        return found;
    }

    test::FakeWindowSystem windows;
    test::FakeApplications apps;
    // Members are declared in the order they depend on each other: the workspace needs the windows
    // and applications, and meetings needs the workspace, keys and scheduler. Destruction runs the
    // other way, so meetings goes before what it refers to.
    Workspace workspace{windows, apps, Meetings::knownIDs()};
    test::FakeKeySynthesizer synth;
    KeySender keys{synth};
    test::ManualScheduler scheduler;
    std::unique_ptr<Meetings> meetings = makeMeetings(workspace, keys, scheduler);
};

TEST_F(MeetingsTest, ANativeApplicationWinsOverABrowserMeeting) {
    windows.open({1, "Google-chrome", "google-chrome", "Meet - abc - Google Chrome"});
    windows.open({2, "zoom", "zoom", "Zoom Meeting"});
    windows.open({3, "org.gnome.TextEditor", "gnome-text-editor", "notes"});
    const auto target = locate();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "Zoom");
    // A native application is merely reported by locate(); a window is brought forward at this
    // stage just for a browser meeting.
    EXPECT_TRUE(windows.activated.empty());
}

TEST_F(MeetingsTest, TheMeetWindowOfTheFirstBrowserWithOneIsBroughtForward) {
    windows.open({1, "Google-chrome", "google-chrome", "Meet - abc - Google Chrome"});
    windows.open({2, "Google-chrome", "google-chrome", "Inbox - Google Chrome"});
    windows.open({3, "firefox", "Navigator", "News - Mozilla Firefox"});
    windows.open({4, "org.gnome.TextEditor", "gnome-text-editor", "notes"});
    windows.active = 3; // Firefox frontmost: searched first, but shows no Meet tab
    const auto target = locate();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "Google Meet (Google Chrome)");
    EXPECT_EQ(target->bundleID, "google-chrome");
    EXPECT_TRUE(target->isBrowserMeet);
    // Chrome's window 1 is picked by its title and not window 2 of the same browser, and the
    // search itself activates it.
    EXPECT_EQ(windows.activated, std::vector<WindowID>{1});
}

TEST_F(MeetingsTest, EachBrowserIsKnownByItsWindowsAndGetsTheMeetCameraKey) {
    struct Case {
        const char* wmClass;
        const char* wmInstance;
        const char* title;
        const char* bundleID;
        const char* name;
    };
    // WM_CLASS as each browser sets it, no desktop entry installed.
    const std::vector<Case> cases{
        {"Google-chrome", "google-chrome", "Meet - abc - Google Chrome", "google-chrome",
         "Google Meet (Google Chrome)"},
        {"Chromium", "chromium", "Meet - abc - Chromium", "chromium", "Google Meet (Chromium)"},
        {"Chromium-browser", "chromium-browser", "Meet - abc - Chromium", "chromium-browser", "Google Meet (Chromium)"},
        {"Microsoft-edge", "microsoft-edge", "Meet - abc - Microsoft Edge", "microsoft-edge",
         "Google Meet (Microsoft Edge)"},
        {"Brave-browser", "brave-browser", "Meet - abc - Brave", "brave-browser", "Google Meet (Brave)"},
        {"firefox", "Navigator", "Google Meet - Mozilla Firefox", "firefox", "Google Meet (Firefox)"},
        {"firefox-esr", "Navigator", "Google Meet - Mozilla Firefox", "firefox-esr", "Google Meet (Firefox)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wmClass);
        // Each case has windows of its own, so a browser opened in an earlier one can't be found
        // again. The window is opened after the finder is made, so the finder has to look at the
        // windows when asked.
        test::FakeWindowSystem browserWindows;
        Workspace browserWorkspace{browserWindows, apps, Meetings::knownIDs()};
        auto finder = makeMeetings(browserWorkspace, keys, scheduler);
        browserWindows.open({7, c.wmClass, c.wmInstance, c.title});
        std::optional<MeetingTarget> found;
        finder->locate([&](std::optional<MeetingTarget> target) { found = std::move(target); });
        scheduler.runPosted();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->bundleID, c.bundleID);
        EXPECT_EQ(found->name, c.name);
        // The window's own id travels with the target, since the browser's id alone can't tell the
        // Meet window from its others.
        EXPECT_EQ(found->window, 7u);
        EXPECT_EQ(found->key, KeySender::Key::e);
        EXPECT_EQ(found->flags, KeyFlag::command);
    }
}

TEST_F(MeetingsTest, NoMeetingAnywhereGivesNone) {
    windows.open({1, "firefox", "Navigator", "Meeting notes - Mozilla Firefox"});
    EXPECT_EQ(locate(), std::nullopt);
    EXPECT_TRUE(windows.activated.empty());
}

TEST_F(MeetingsTest, TheShortcutGoesToTheMeetingOnceItIsFrontmost) {
    windows.open({1, "zoom", "zoom", "Zoom Meeting"});
    windows.open({2, "org.gnome.TextEditor", "gnome-text-editor", "notes"});
    const auto target = Meetings::nativeTarget(std::nullopt, {"Zoom"});
    std::optional<bool> pressed;
    // pressed has three states: empty while waiting, true once the key went out, false when the
    // wait was given up. That is why EXPECT_FALSE(pressed) below means no answer yet, while a
    // comparison with false means a refusal.
    meetings->toggleCamera(*target, [&](bool p) { pressed = p; });
    EXPECT_EQ(windows.activated, std::vector<WindowID>{1});
    // The window comes forward at once, and the key follows 0.15 s later: nothing at 0.14 s, done
    // at 0.16 s.
    scheduler.advance(0.14);
    EXPECT_FALSE(pressed);
    scheduler.advance(0.02);
    EXPECT_EQ(pressed, true);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"v", kModAlt}}));
}

TEST_F(MeetingsTest, AMeetingThatComesForwardLateIsWaitedFor) {
    windows.honoursActivation = false;
    windows.open({1, "zoom", "zoom", "Zoom Meeting"});
    windows.open({2, "org.gnome.TextEditor", "gnome-text-editor", "notes"});
    const auto target = Meetings::nativeTarget(std::nullopt, {"Zoom"});
    std::optional<bool> pressed;
    meetings->toggleCamera(*target, [&](bool p) { pressed = p; });
    scheduler.advance(0.45);
    windows.active = 1; // seen by the pass at 0.5 s; the remaining passes do not wait
    // The pass at 0.5 s starts the delay of 0.15 s, so the key is due at 0.65 s: not yet at 0.64
    // s, sent by 0.66 s.
    scheduler.advance(0.05 + 0.14);
    EXPECT_FALSE(pressed);
    scheduler.advance(0.02);
    EXPECT_EQ(pressed, true);
}

TEST_F(MeetingsTest, NoShortcutReachesAnotherApplication) {
    windows.open({2, "org.gnome.TextEditor", "gnome-text-editor", "notes"});
    const MeetingTarget absent{"Webex", "webex", KeySender::Key::v, KeyFlag::control | KeyFlag::shift, false};
    std::optional<bool> pressed;
    meetings->toggleCamera(absent, [&](bool p) { pressed = p; });
    // Twenty passes of 0.1 s, then 0.15 s.
    scheduler.advance(2.1);
    EXPECT_FALSE(pressed);
    scheduler.advance(0.1);
    EXPECT_EQ(pressed, false);
    EXPECT_TRUE(synth.taps.empty());
    EXPECT_TRUE(windows.activated.empty());
}

TEST_F(MeetingsTest, ToggleOfADestroyedFinderEndsQuietly) {
    windows.open({1, "zoom", "zoom", "Zoom Meeting"});
    bool called = false;
    meetings->toggleCamera(*Meetings::nativeTarget(std::nullopt, {"Zoom"}), [&](bool) { called = true; });
    meetings.reset();
    // Far beyond the longest wait of 2.15 s, so each step still scheduled would have come due and
    // must do nothing without its finder.
    scheduler.advance(3);
    EXPECT_FALSE(called);
    EXPECT_TRUE(synth.taps.empty());
}

TEST_F(MeetingsTest, TheCameraKeyWaitsForTheMeetingsOwnWindowNotAnotherOfTheSameBrowser) {
    windows.open({1, "Google-chrome", "google-chrome", "Meet - abc - Google Chrome"});
    windows.open({2, "Google-chrome", "google-chrome", "Inbox - Google Chrome"});
    const auto target = locate();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->window, 1u);

    // The other window of the browser comes back to the front, and the window manager keeps it there.
    windows.honoursActivation = false;
    windows.active = 2;
    std::optional<bool> pressed;
    meetings->toggleCamera(*target, [&](bool p) { pressed = p; });
    EXPECT_EQ(windows.activated.back(), 1u) << "the meeting's window is asked for";
    // Longer than the whole wait of 2.15 s. The browser itself is in front all the time, yet that
    // is not enough: the target names window 1, and the key would otherwise land in the inbox.
    scheduler.advance(2.5);
    EXPECT_EQ(pressed, false);
    EXPECT_TRUE(synth.taps.empty());

    // Once the meeting's window is active, the key goes to it.
    windows.honoursActivation = true;
    pressed.reset();
    meetings->toggleCamera(*target, [&](bool p) { pressed = p; });
    EXPECT_EQ(windows.active, 1u);
    scheduler.advance(0.2);
    EXPECT_EQ(pressed, true);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"e", kModControl}}));
}

} // namespace
} // namespace pelmix
