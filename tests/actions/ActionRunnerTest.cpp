/*
 * Drives ActionRunner with fakes for trust, keys, windows, applications and time, and checks both
 * what a tap returns and what it sets off. perform answers at once: nullopt when there is nothing
 * to tell the user, else the text to show. What comes later (a look for a window, a key, an answer
 * from the bus) runs when a test moves the ManualScheduler, so expectations about it follow
 * advance or runPosted. Tests that need another list of notes applications, a bus or a media route
 * build a runner of their own from the fixture's parts.
 */
#include "actions/ActionRunner.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeKeySynthesizer.h"
#include "fakes/FakeMedia.h"
#include "fakes/FakeWindowSystem.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pelmix {
namespace {

using Tap = test::FakeKeySynthesizer::Tap;

// Keeps the guard's state and counts toggle alone: engage and release change active but leave
// toggles as it was, so a count of 1 proves that the zone went through toggle.
class RecordingGuard final : public GuardControl {
public:
    bool isActive() const override { return active; }
    void engage() override { active = true; }
    void release() override { active = false; }
    void toggle() override {
        ++toggles;
        active = !active;
    }
    void recoverMicAfterCrash() override {}
    void setMuteMic(bool) override {}
    void setStopCamera(bool) override {}

    bool active = false;
    int toggles = 0;
};

// The order of the members matters: synth comes before keys, windows and apps before workspace,
// dir before shortcuts, and the runner after all it is built from. Destruction runs in reverse, so
// the runner goes while those parts still exist.
class ActionRunnerTest : public ::testing::Test {
protected:
    ActionRunnerTest() {
        trust->trusted = true;
        // org.gnome.Notes is not added, so a list that begins with it falls through to its next
        // installed entry.
        apps.add("org.gnome.Gnote", "Gnote");
        apps.add("firefox", "Firefox");
        // A notes application with no new-note command of its own.
        apps.add("org.example.Jotter", "Jotter");
        // A launched program shows its window, which the window manager activates.
        apps.onLaunch = [this](const std::string& id, long pid) {
            if (opensWindowOnLaunch)
                windows.open({nextWindow++, id, id, id, pid});
        };
    }

    ZoneAction action(ActionKind kind) { return ZoneAction{kind}; }
    std::optional<std::string> perform(const ZoneAction& a) { return runner.perform(a, guard); }

    // Shared with the fake that permissions owns: a test can still change the trust and read the
    // number of prompts after the fake was handed over.
    std::shared_ptr<test::FakeAccessibility::State> trust = std::make_shared<test::FakeAccessibility::State>();
    Permissions permissions{std::make_unique<test::FakeAccessibility>(trust)};
    test::FakeKeySynthesizer synth;
    KeySender keys{synth};
    test::FakeWindowSystem windows;
    test::FakeApplications apps;
    Workspace workspace{windows, apps};
    test::TempDir dir;
    Shortcuts shortcuts{(dir / "Shortcuts").string()};
    test::ManualScheduler scheduler;
    // Only the second of these is installed, so newNote goes to Jotter. Jotter is reached by key,
    // which is why newNote counts as a kind that posts keys for this runner.
    ActionRunner runner{permissions, keys, workspace, shortcuts, scheduler, {"org.gnome.Notes", "org.example.Jotter"}};
    RecordingGuard guard;
    // When false, a launched program shows no window until the test opens one, so the test decides
    // the moment at which it appears.
    bool opensWindowOnLaunch = true;
    WindowID nextWindow = 100;
};

// Seven refusals in a row raise a single prompt. The refusal comes before any other work: newNote
// would otherwise start Jotter, and nothing is launched. The second half shows that kinds which
// post no key go on working without trust.
TEST_F(ActionRunnerTest, KindsThatSendKeysAskForAccessibilityOncePerRun) {
    trust->trusted = false;
    const ActionKind kinds[] = {ActionKind::newNote,       ActionKind::playPause, ActionKind::nextTrack,
                                ActionKind::previousTrack, ActionKind::volumeUp,  ActionKind::volumeDown,
                                ActionKind::mute};
    for (ActionKind kind : kinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_TRUE(runner.postsKeys(kind));
        EXPECT_EQ(perform(action(kind)), "Pelmix needs Accessibility permission to do this.");
    }
    // Time passes before the counts are read, so that a prompt, key or launch put off to a later
    // moment would show as well.
    scheduler.advance(5);
    EXPECT_EQ(trust->prompts, 1);
    EXPECT_TRUE(synth.taps.empty());
    EXPECT_TRUE(apps.launches.empty());

    EXPECT_EQ(perform(action(ActionKind::none)), std::nullopt);
    EXPECT_EQ(perform({ActionKind::openApp, "firefox"}), std::nullopt);
    EXPECT_EQ(apps.launches, std::vector<std::string>{"firefox"});
    EXPECT_EQ(perform(action(ActionKind::privacyGuard)), std::nullopt);
    EXPECT_EQ(guard.toggles, 1);
    // Desktops are switched by the window manager, not by a key: they need no trust.
    EXPECT_FALSE(runner.postsKeys(ActionKind::desktopLeft));
    EXPECT_FALSE(runner.postsKeys(ActionKind::desktopRight));
    // From desktop 1, right asks for 2. The fake moves there, so left then asks for 1 and not 0:
    // the switches are 2, 1.
    windows.desktop = 1;
    EXPECT_EQ(perform(action(ActionKind::desktopRight)), std::nullopt);
    EXPECT_EQ(perform(action(ActionKind::desktopLeft)), std::nullopt);
    EXPECT_EQ(windows.switches, (std::vector<int>{2, 1}));
    EXPECT_EQ(trust->prompts, 1);
}

// XTEST keys under Wayland reach only X clients: keys follow the trust of the session's own key route. The
// compositor switches desktops itself.
TEST_F(ActionRunnerTest, UnderAWaylandSessionKeysFollowTheTrustOfTheSessionsKeyRouteAndDesktopsStillSwitch) {
    // The second argument is what main passes as session.wayland(). Even when it is true,
    // accessibility() follows the trust state and is not refused outright.
    Permissions wayland{std::make_unique<test::FakeAccessibility>(trust), true};
    ActionRunner onWayland{wayland, keys, workspace, shortcuts, scheduler, {"org.gnome.Gnote"}};
    trust->trusted = true;
    EXPECT_TRUE(wayland.accessibility());
    EXPECT_EQ(onWayland.perform(action(ActionKind::playPause), guard), std::nullopt);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"XF86AudioPlay", 0}}));
    trust->trusted = false;
    EXPECT_EQ(onWayland.perform(action(ActionKind::playPause), guard),
              "Pelmix needs Accessibility permission to do this.");
    // The size is still 1 from the trusted tap before: the refused one added no key, neither at
    // once nor after the 5 s below.
    EXPECT_EQ(synth.taps.size(), 1u);
    EXPECT_EQ(onWayland.perform(action(ActionKind::desktopRight), guard), std::nullopt);
    scheduler.advance(5);
    EXPECT_EQ(synth.taps.size(), 1u);
    EXPECT_EQ(windows.switches, std::vector<int>{1});
}

// A session whose compositor lets no program switch workspaces: both desktop zones say so, trusted or not, and
// ask for nothing.
TEST_F(ActionRunnerTest, WhereDesktopsCannotBeSwitchedTheDesktopZonesSayWhy) {
    windows.noDesktops = "This desktop offers Pelmix no way to switch workspaces.";
    // Untrusted comes last, so trust is still missing after the loop. The playPause check at the
    // end relies on that to be refused.
    for (bool trusted : {true, false}) {
        trust->trusted = trusted;
        for (ActionKind kind : {ActionKind::desktopLeft, ActionKind::desktopRight}) {
            SCOPED_TRACE(std::string(rawValue(kind)) + (trusted ? " trusted" : " untrusted"));
            EXPECT_EQ(perform(action(kind)), "This desktop offers Pelmix no way to switch workspaces.");
        }
    }
    EXPECT_TRUE(windows.switches.empty());
    // Has to be read before the playPause tap that follows, which is refused for want of trust; up
    // to here only desktop zones were tapped.
    EXPECT_EQ(trust->prompts, 0);
    EXPECT_EQ(perform(action(ActionKind::playPause)), "Pelmix needs Accessibility permission to do this.");
}

// At the first or the last desktop nothing happens, as a desktop zone should; where no desktop can be shown, or
// the window manager refuses the switch, the tap says so.
TEST_F(ActionRunnerTest, ADesktopZoneSaysWhyNoDesktopWasShown) {
    // One tap for each case: current and count describe the desktops, honours tells whether the
    // window manager carries out a switch, detail is the text perform returns, and switches lists
    // the desktops asked for.
    struct Case {
        const char* name;
        std::optional<int> current;
        int count;
        bool honours;
        ActionKind kind;
        std::optional<std::string> detail;
        std::vector<int> switches;
    };
    const std::optional<std::string> none;
    const std::string noDesktops = "No window manager offers desktops to switch to.";
    // With 4 desktops numbered 0 to 3, right from 1 asks for 2, while right from 3 asks for
    // nothing and returns no text. A count of 0 gives the text about the window manager even when
    // a current desktop is known. A refused switch is still recorded, as {2} or {0}, since the
    // request was made; only the returned text tells it from a switch that worked.
    const std::vector<Case> cases{
        {"a switch to the right", 1, 4, true, ActionKind::desktopRight, none, {2}},
        {"a switch to the left", 1, 4, true, ActionKind::desktopLeft, none, {0}},
        {"at the first desktop", 0, 4, true, ActionKind::desktopLeft, none, {}},
        {"at the last desktop", 3, 4, true, ActionKind::desktopRight, none, {}},
        {"one desktop only", 0, 1, true, ActionKind::desktopRight, none, {}},
        {"no window manager", std::nullopt, 0, true, ActionKind::desktopRight, noDesktops, {}},
        {"a current desktop but none counted", 0, 0, true, ActionKind::desktopLeft, noDesktops, {}},
        {"refused to the right", 1, 4, false, ActionKind::desktopRight,
         "Couldn't switch to the desktop on the right.", {2}},
        {"refused to the left", 1, 4, false, ActionKind::desktopLeft, "Couldn't switch to the desktop on the left.",
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.desktop = c.current;
        windows.desktops = c.count;
        windows.honoursSwitches = c.honours;
        // The fake adds each request to this list, so it is emptied for every case; otherwise the
        // requests of earlier cases would count again.
        windows.switches.clear();
        EXPECT_EQ(perform(action(c.kind)), c.detail);
        EXPECT_EQ(windows.switches, c.switches);
    }
}

// Each kind is checked for what it does and for what it leaves alone: a media kind must not switch
// desktops, and a desktop kind must not send a key. Trust is given by the fixture, so no kind is
// refused here.
TEST_F(ActionRunnerTest, EachKindDoesItsOneThing) {
    struct Case {
        ActionKind kind;
        std::vector<Tap> taps;
        std::vector<int> switches;
    };
    const std::vector<Case> cases{
        {ActionKind::none, {}, {}},
        {ActionKind::desktopRight, {}, {2}},
        {ActionKind::desktopLeft, {}, {0}},
        {ActionKind::playPause, {{"XF86AudioPlay", 0}}, {}},
        {ActionKind::nextTrack, {{"XF86AudioNext", 0}}, {}},
        {ActionKind::previousTrack, {{"XF86AudioPrev", 0}}, {}},
        {ActionKind::volumeUp, {{"XF86AudioRaiseVolume", 0}}, {}},
        {ActionKind::volumeDown, {{"XF86AudioLowerVolume", 0}}, {}},
        {ActionKind::mute, {{"XF86AudioMute", 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        synth.taps.clear();
        windows.switches.clear();
        // A switch moves the fake's current desktop. Without this reset, desktopLeft would start
        // from 2, where desktopRight left it, and ask for 1 instead of 0.
        windows.desktop = 1;
        EXPECT_EQ(perform(action(c.kind)), std::nullopt);
        EXPECT_EQ(synth.taps, c.taps);
        EXPECT_EQ(windows.switches, c.switches);
    }
    EXPECT_TRUE(apps.launches.empty());
}

// The same zone switches on and off: perform gives no text either way, so the guard's own state is
// what tells the two taps apart.
TEST_F(ActionRunnerTest, APrivacyGuardZoneSwitchesTheGuardBothWays) {
    EXPECT_EQ(perform(action(ActionKind::privacyGuard)), std::nullopt);
    EXPECT_TRUE(guard.active);
    EXPECT_EQ(perform(action(ActionKind::privacyGuard)), std::nullopt);
    EXPECT_FALSE(guard.active);
}

// A missing choice is the user's to mend and gets a text that points to Settings. A choice that
// names no installed application is not reported: perform returns nullopt and nothing is launched.
TEST_F(ActionRunnerTest, ZonesWithoutTheirChoiceSaySo) {
    EXPECT_EQ(perform(action(ActionKind::openApp)), "Choose an app for this zone in Settings.");
    EXPECT_EQ(perform(action(ActionKind::runShortcut)), "Choose a shortcut for this zone in Settings.");
    // Only absence counts: an empty id finds no application, and nothing happens.
    EXPECT_EQ(perform({ActionKind::openApp, std::string()}), std::nullopt);
    EXPECT_EQ(perform({ActionKind::openApp, "org.example.NotInstalled"}), std::nullopt);
    EXPECT_TRUE(apps.launches.empty());
}

// The second window opens in front of firefox's, so firefox runs but is not frontmost. The tap
// must activate window 1 and launch nothing; Gnote has no window and is launched.
TEST_F(ActionRunnerTest, AnApplicationThatRunsIsBroughtForwardNotStartedAgain) {
    windows.open({1, "firefox", "Navigator", "page"});
    windows.open({2, "xterm", "xterm", "shell"});
    EXPECT_EQ(perform({ActionKind::openApp, "firefox"}), std::nullopt);
    EXPECT_EQ(windows.activated, std::vector<WindowID>{1});
    EXPECT_TRUE(apps.launches.empty());

    EXPECT_EQ(perform({ActionKind::openApp, "org.gnome.Gnote"}), std::nullopt);
    EXPECT_EQ(apps.launches, std::vector<std::string>{"org.gnome.Gnote"});
}

// The frontmost application is looked at every 0.1 s, and the key follows 0.15 s after the look
// that finds the right one. Here the window opens at 1.02 s, the look at 1.1 s finds it, and the
// key is due at 1.25 s: absent at 1.24 s, sent by 1.26 s.
TEST_F(ActionRunnerTest, ANewNoteWaitsForTheNotesApplicationThenSendsControlN) {
    opensWindowOnLaunch = false;
    EXPECT_EQ(perform(action(ActionKind::newNote)), std::nullopt);
    // The first notes application of the list that is installed.
    EXPECT_EQ(apps.launches, std::vector<std::string>{"org.example.Jotter"});
    scheduler.advance(1.02);
    EXPECT_TRUE(synth.taps.empty());
    // The class is not the application's id. The pid is that of the launch just made, one below
    // the next the fake will hand out.
    windows.open({50, "Jotter", "jotter", "Notes", apps.nextPid - 1});
    scheduler.advance(0.1); // the next check, at 1.1 s, finds it frontmost
    EXPECT_TRUE(synth.taps.empty());
    scheduler.advance(0.12);
    EXPECT_TRUE(synth.taps.empty());
    scheduler.advance(0.02);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"n", kModControl}}));
}

// The key goes to whatever window has the keyboard, so it may be sent only once the notes
// application is in front. With a shell in front throughout the looks, Control+N must not be sent
// at all, and no timer may stay behind once the looks are used up.
TEST_F(ActionRunnerTest, ANewNoteSendsNothingWhenTheNotesApplicationNeverComesForward) {
    opensWindowOnLaunch = false;
    perform(action(ActionKind::newNote));
    windows.open({60, "xterm", "xterm", "shell"});
    // 31 checks, the last 3.0 s after the first; a window appearing later is too late.
    scheduler.advance(3.05);
    windows.open({61, "Jotter", "jotter", "Notes", apps.nextPid - 1});
    scheduler.advance(5);
    EXPECT_TRUE(synth.taps.empty());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// The window opens at 2.95 s, just ahead of the last look at 3.0 s. The key is then due at 3.15 s,
// and the clock stops at 3.21 s. Together with the test before, this fixes both sides of the
// limit.
TEST_F(ActionRunnerTest, TheLastCheckFindsTheNotesApplicationThreeSecondsLater) {
    opensWindowOnLaunch = false;
    perform(action(ActionKind::newNote));
    scheduler.advance(2.95);
    windows.open({61, "Jotter", "jotter", "Notes", apps.nextPid - 1});
    scheduler.advance(0.1 + 0.15 + 0.01);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"n", kModControl}}));
}

// Whether newNote posts keys depends on the application found, not on the kind alone: with none
// installed it posts none, and the tap gets the text about the missing application instead of a
// question of trust.
TEST_F(ActionRunnerTest, ANewNoteWithoutANotesApplicationSaysSo) {
    ActionRunner bare{permissions, keys, workspace, shortcuts, scheduler, {"org.kde.knotes", "xpad"}};
    EXPECT_FALSE(bare.postsKeys(ActionKind::newNote));
    EXPECT_EQ(bare.perform(action(ActionKind::newNote), guard), "No notes app is installed.");
    scheduler.advance(5);
    EXPECT_TRUE(apps.launches.empty());
    EXPECT_TRUE(apps.launchesWith.empty());
    EXPECT_TRUE(synth.taps.empty());
}

// What each notes application's own documentation gives for making a new note.
TEST(NewNoteWays, EachNotesApplicationsOwnWayElseTheKey) {
    using Way = ActionRunner::NewNoteWay;
    using Kind = Way::Kind;
    // newNoteWay gets only an id, so these cases need no fixture and no installed application.
    struct Case {
        const char* id;
        Way way;
    };
    const std::string gnote = "/org/gnome/Gnote/RemoteControl", remote = "org.gnome.Gnote.RemoteControl";
    // A bus method lists service, path, interface, member, arguments and the D-Bus signature its
    // answer must have: s is a string, b a boolean. For gnote, the first method makes the note,
    // the second shows it, and the switch serves when gnote is not running. DisplayNote has no
    // arguments here because the runner fills in the note that CreateNote returned. An id without
    // an entry of its own, such as Jotter's, falls back to keys.
    const std::vector<Case> cases{
        {"org.gnome.Gnote",
         {Kind::bus,
          {"--new-note"},
          {"org.gnome.Gnote", gnote, remote, "CreateNote", {}, "s"},
          {"org.gnome.Gnote", gnote, remote, "DisplayNote", {}, "b"}}},
        {"org.gnome.Notes", {Kind::keys, {}, {}, {}}},
        {"xpad", {Kind::command, {"--new"}, {}, {}}},
        {"org.kde.knotes",
         {Kind::bus, {}, {"org.kde.knotes", "/KNotes", "org.kde.KNotes", "newNote", {"", ""}, ""}, {}}},
        {"org.example.Jotter", {Kind::keys, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ActionRunner::newNoteWay(c.id), c.way);
    }
}

// A session bus whose answers a case scripts, member by member, each after the caller returned; a member given no
// answer is never answered.
class ScriptedBus {
public:
    // Answers travel through this scheduler, which must be the one the runner under test waits on,
    // so that answers and time limits share one clock.
    explicit ScriptedBus(test::ManualScheduler& scheduler) : scheduler_(scheduler) {}
    // The returned caller holds a pointer to this bus, so it must not be called once the bus is
    // gone.
    BusCaller caller() {
        return [this](const BusMethod& method, BusCallDone done) {
            // Recorded before the answer is looked up, so that calls which never get an answer are
            // counted too.
            calls.push_back(method);
            const auto it = answers.find(method.member);
            if (it == answers.end())
                return;
            // The scripted function runs now, during the call, and only its result is delivered
            // later. A script that counts its calls therefore advances in the order of the calls,
            // not of the deliveries.
            scheduler_.post([answer = it->second(method), done = std::move(done)] { done(answer); });
        };
    }
    std::vector<std::string> members() const {
        std::vector<std::string> out;
        for (const auto& call : calls)
            out.push_back(call.member);
        return out;
    }

    // Looked up by member name alone; service, path and interface play no part. A test may replace
    // an answer between two taps.
    std::map<std::string, std::function<BusAnswer(const BusMethod&)>> answers;
    std::vector<BusMethod> calls;

private:
    test::ManualScheduler& scheduler_;
};

BusAnswer answered(std::vector<std::string> values) {
    return {BusAnswer::Status::answered, std::move(values), {}};
}
// The text names KNotes, but gnote's test returns this value too and still expects gnote to be
// started.
const BusAnswer kUnowned{BusAnswer::Status::unowned,
                         {},
                         "org.freedesktop.DBus.Error.NameHasNoOwner: Name \"org.kde.knotes\" does not exist"};

// A notes application with a way of its own makes the note with it: no key, so no trust, no window in front.
// gnote while it runs: the note is made over the bus and shown; not running, it is started with its switch, which
// makes the note.
TEST_F(ActionRunnerTest, ANewNoteInGnoteIsAskedForOnTheBusWhileItRunsElseMadeByItsSwitch) {
    test::ScopedLogCapture log;
    // Trust stays missing for the whole test: each tap here must do without it and without a
    // prompt.
    trust->trusted = false;
    ActionRunner gnote{permissions, keys, workspace, shortcuts, scheduler, {"org.gnome.Notes", "org.gnome.Gnote"}};
    ScriptedBus bus(scheduler);
    gnote.setBusCaller(bus.caller());
    // The string returned here must come back as the only argument of DisplayNote, which shows
    // that the runner passes the answer of the first call on to the second.
    bus.answers["CreateNote"] = [](const BusMethod&) { return answered({"note://gnote/5e1"}); };
    bus.answers["DisplayNote"] = [](const BusMethod&) { return answered({"true"}); };
    EXPECT_FALSE(gnote.postsKeys(ActionKind::newNote));
    EXPECT_EQ(gnote.perform(action(ActionKind::newNote), guard), std::nullopt);
    // Goes well past the 5 s limit on an unanswered note, so that a limit still running after
    // success would leave its line in the log and fail the count below.
    scheduler.advance(10);
    EXPECT_EQ(bus.members(), (std::vector<std::string>{"CreateNote", "DisplayNote"}));
    EXPECT_EQ(bus.calls[1].arguments, std::vector<std::string>{"note://gnote/5e1"}) << "the note it made is shown";
    EXPECT_TRUE(apps.launchesWith.empty());
    EXPECT_TRUE(apps.launches.empty());
    EXPECT_TRUE(synth.taps.empty());
    EXPECT_EQ(trust->prompts, 0);
    EXPECT_EQ(log->count("New note not made"), 0);

    // Second tap: nobody owns gnote's name now. DisplayNote keeps its scripted answer, so its
    // absence from the calls means that it was not asked for, and not that it failed.
    bus.calls.clear();
    bus.answers["CreateNote"] = [](const BusMethod&) { return kUnowned; };
    EXPECT_EQ(gnote.perform(action(ActionKind::newNote), guard), std::nullopt);
    scheduler.advance(10);
    using Launch = std::pair<std::string, std::vector<std::string>>;
    // The fake keeps starts with arguments apart from plain ones; the launches of this list are
    // pairs of id and arguments.
    EXPECT_EQ(apps.launchesWith, (std::vector<Launch>{{"org.gnome.Gnote", {"--new-note"}}}));
    EXPECT_EQ(bus.members(), std::vector<std::string>{"CreateNote"}) << "started with its switch, it makes the note";
    EXPECT_EQ(log->count("New note not made"), 0);

    // Third tap: the name is still unowned, so gnote would be started again, but the start now
    // fails. The log line must carry the reason that the start gave.
    apps.failure = "Failed to execute child process “gnote” (No such file or directory)";
    gnote.perform(action(ActionKind::newNote), guard);
    scheduler.advance(10);
    EXPECT_EQ(log->count("New note not made in org.gnome.Gnote: it did not start: Failed to execute child process "
                         "“gnote” (No such file or directory)"),
              1);
}

// A note made in a notes application behind another window shows in that application's window, or in a window of
// its own that the window manager may leave unfocused: either comes forward, so the user's next keys go to the note.
TEST_F(ActionRunnerTest, ANewNoteBringsTheNotesWindowForward) {
    apps.add("xpad", "Xpad");
    // What differs between the cases is whether a window exists before the tap and when a new one
    // appears. The outcome is the window that has the keyboard 5 s after the tap.
    struct Case {
        const char* name;
        std::string notes;
        bool running;                         // its window 10 behind the other window 1
        std::optional<double> newWindowAfter; // s after the tap: window 100 appears, unfocused
        WindowID keyboard;                    // the active window at the end
    };
    // With xpad running, both its old window 10 and the new pad 100 could come forward; the new
    // one, at 0.3 s, wins. A first window at 1.0 s is still brought forward, while one at 3.2 s is
    // past the 3 s limit, so window 1 keeps the keyboard.
    const std::vector<Case> cases{
        {"gnote running: the note shows in its window", "org.gnome.Gnote", true, std::nullopt, 10},
        {"xpad running: its new pad", "xpad", true, 0.3, 100},
        {"gnote started: its first window", "org.gnome.Gnote", false, 1.0, 100},
        {"a window later than 3 s is left alone", "xpad", false, 3.2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows carry this class, and for gnote it differs from the id org.gnome.Gnote, so the
        // runner has to match the two.
        const std::string wmClass = c.notes == "xpad" ? "xpad" : "gnote";
        windows.list.clear();
        if (c.running)
            windows.open({10, wmClass, wmClass, "notes"});
        // Opened last, so it has the keyboard when the tap comes; a running notes application is
        // behind it.
        windows.open({1, "other", "other", "Other"});
        ActionRunner notes{permissions, keys, workspace, shortcuts, scheduler, {c.notes}};
        EXPECT_EQ(notes.perform(action(ActionKind::newNote), guard), std::nullopt);
        if (c.newWindowAfter)
            scheduler.after(*c.newWindowAfter, [&] {
                // Put into the list directly, since open would also make the window active. This
                // way only the runner can bring window 100 forward.
                windows.list.insert(windows.list.begin(), WindowInfo{100, wmClass, wmClass, "note"});
            });
        // Longer than the latest window, at 3.2 s. The task above refers to variables of this
        // round of the loop, so it has to run before the round ends.
        scheduler.advance(5);
        EXPECT_EQ(windows.active, c.keyboard);
        EXPECT_TRUE(synth.taps.empty());
    }
}

// KNotes takes the request on the session bus; not running, it is started and asked again as it comes up.
TEST_F(ActionRunnerTest, ANewNoteInKNotesIsAskedForOnTheBusAndKNotesStartedWhenNobodyOwnsItsName) {
    test::ScopedLogCapture log;
    apps.add("org.kde.knotes", "KNotes");
    ActionRunner knotes{permissions, keys, workspace, shortcuts, scheduler, {"org.kde.knotes"}};
    ScriptedBus bus(scheduler);
    knotes.setBusCaller(bus.caller());
    // Lowered before it is tested: calls 1 and 2 leave 2 and 1 and find no owner, call 3 leaves 0
    // and finds the name owned but the object missing, and call 4 leaves -1 and is answered. That
    // makes the 4 calls expected below.
    int unanswered = 3; // the first calls find nobody on the bus, the next its object not yet there
    bus.answers["newNote"] = [&](const BusMethod&) {
        --unanswered;
        return unanswered >= 1   ? kUnowned
               : unanswered == 0 ? BusAnswer{BusAnswer::Status::unserved,
                                             {},
                                             "org.freedesktop.DBus.Error.UnknownObject: No such object path '/KNotes'"}
                                 : answered({});
    };
    EXPECT_FALSE(knotes.postsKeys(ActionKind::newNote));
    EXPECT_EQ(knotes.perform(action(ActionKind::newNote), guard), std::nullopt);
    // Delivers the first answer without moving the clock: the start must follow from that answer
    // at once, not from a later retry.
    scheduler.runPosted();
    EXPECT_EQ(apps.launches, std::vector<std::string>{"org.kde.knotes"}) << "started once";
    scheduler.advance(1);
    ASSERT_EQ(bus.calls.size(), 4u) << "asked until it answered";
    EXPECT_EQ(bus.calls[0], (BusMethod{"org.kde.knotes", "/KNotes", "org.kde.KNotes", "newNote", {"", ""}, ""}));
    // The second call found no owner either, yet KNotes is not started again; the runner only goes
    // on asking.
    EXPECT_EQ(apps.launches.size(), 1u);
    EXPECT_TRUE(synth.taps.empty());
    // The note was made within the first second. Passing the 5 s limit shows that no failure is
    // logged after a success.
    scheduler.advance(10);
    EXPECT_EQ(log->count("New note not made"), 0);
}

// Every way a notes application on the bus can fail a tap ends within the bound of 5 s, in one line of the log,
// with no program started while its name has an owner.
TEST_F(ActionRunnerTest, ANewNoteOverTheBusEndsWithinFiveSecondsWhateverTheApplicationDoes) {
    test::ScopedLogCapture log;
    apps.add("org.kde.knotes", "KNotes");
    // logged is the beginning of the line the log must hold, and launched lists the programs
    // started without arguments.
    struct Case {
        const char* name;
        const char* notesApp;
        std::map<std::string, std::function<BusAnswer(const BusMethod&)>> answers; // none: never answers
        std::string logged;
        std::vector<std::string> launched;
    };
    const BusAnswer wrongType{BusAnswer::Status::failed, {}, "the answer to CreateNote from :1.7 carries (i), not (s)"};
    // The first two cases script no answer, so only the time limit can end them. Where nobody owns
    // the name, the last bus error is added in brackets to the line about the limit, and KNotes is
    // started once although each retry finds no owner. The wrong type and the answer "false" are
    // failures of their own and are logged with their own reason.
    const std::vector<Case> cases{
        {"an owner that never answers",
         "org.kde.knotes",
         {},
         "New note not made in org.kde.knotes: no answer within 5 s",
         {}},
        {"gnote's owner never answers",
         "org.gnome.Gnote",
         {},
         "New note not made in org.gnome.Gnote: no answer within 5 s",
         {}},
        {"nobody ever comes up",
         "org.kde.knotes",
         {{"newNote", [](const BusMethod&) { return kUnowned; }}},
         "New note not made in org.kde.knotes: no answer within 5 s (org.freedesktop.DBus.Error.NameHasNoOwner",
         {"org.kde.knotes"}},
        {"an answer of the wrong type",
         "org.gnome.Gnote",
         {{"CreateNote", [&](const BusMethod&) { return wrongType; }}},
         "New note not made in org.gnome.Gnote: the answer to CreateNote from :1.7 carries (i), not (s)",
         {}},
        {"a note it does not show",
         "org.gnome.Gnote",
         {{"CreateNote", [](const BusMethod&) { return answered({"note://gnote/5e1"}); }},
          {"DisplayNote", [](const BusMethod&) { return answered({"false"}); }}},
         "New note not made in org.gnome.Gnote: it made the note but did not show it",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        apps.launches.clear();
        apps.launchesWith.clear();
        // Hides the fixture's runner: each case gets a new one with a single notes application,
        // and a bus without calls.
        ActionRunner runner{permissions, keys, workspace, shortcuts, scheduler, {c.notesApp}};
        ScriptedBus bus(scheduler);
        bus.answers = c.answers;
        runner.setBusCaller(bus.caller());
        EXPECT_EQ(runner.perform(action(ActionKind::newNote), guard), std::nullopt);
        // Just past the limit of 5 s, so a line that came any later would be missed here.
        scheduler.advance(5.01);
        EXPECT_EQ(log->count(c.logged), 1) << ::testing::PrintToString(log->messages());
        EXPECT_EQ(log->count("New note not made"), 1);
        // Whatever ended the tap must also end its retries and its time limit: in another 60 s
        // there may be no further call and no second line in the log.
        const std::size_t asked = bus.calls.size();
        scheduler.advance(60);
        EXPECT_EQ(bus.calls.size(), asked) << "asked again after its end";
        EXPECT_EQ(log->count("New note not made"), 1);
        EXPECT_EQ(apps.launches, c.launched);
        // gnote's switch is used when its name has no owner, and no gnote case here answers so.
        EXPECT_TRUE(apps.launchesWith.empty());
    }
}

// Neither the wanted application nor the frontmost one has an id here. Two missing ids must not
// count as a match, or the follow-up would run for a window nobody identified.
TEST_F(ActionRunnerTest, WaitingForAnApplicationNobodyCanNameNeverEnds) {
    windows.open({70, "xterm", "xterm", "shell"}); // frontmost, matching no entry
    int ran = 0;
    runner.waitUntilFrontmost(std::nullopt, 30, [&] { ++ran; });
    // 30 further looks at 0.1 s take 3 s, so after 10 s each of them has been made.
    scheduler.advance(10);
    EXPECT_EQ(ran, 0);
    windows.active = 0; // nothing frontmost at all
    runner.waitUntilFrontmost(std::nullopt, 30, [&] { ++ran; });
    scheduler.advance(10);
    EXPECT_EQ(ran, 0);
}

// The number counts the looks after the first: 30 gives the 31 checks of a new note, and 0 gives
// just one, made during the call itself.
TEST_F(ActionRunnerTest, WaitingWithNoAttemptsLeftLooksOnce) {
    windows.open({1, "firefox", "Navigator", "page"});
    int ran = 0;
    runner.waitUntilFrontmost("org.gnome.Gnote", 0, [&] { ++ran; });
    // Read before the second wait, which leaves a timer for its own follow-up. A look that fails
    // with none left must leave no timer.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    runner.waitUntilFrontmost("firefox", 0, [&] { ++ran; });
    // The look succeeded at 0 s, so the follow-up is due exactly at 0.15 s.
    scheduler.advance(0.15);
    EXPECT_EQ(ran, 1);
}

// firefox is already in front, so the look succeeds at once and the follow-up is waiting out its
// 0.15 s when the runner is destroyed. The scheduler lives on and reaches that moment, and the
// follow-up must still not run.
TEST_F(ActionRunnerTest, FollowUpsOfADestroyedRunnerNeverRun) {
    windows.open({1, "firefox", "Navigator", "page"});
    int ran = 0;
    {
        ActionRunner shortLived{permissions, keys, workspace, shortcuts, scheduler};
        shortLived.waitUntilFrontmost("firefox", 30, [&] { ++ran; });
    }
    scheduler.advance(1);
    EXPECT_EQ(ran, 0);
}

// Where media and volume go to the player and the sound output, no key is posted, so no trust is needed; where
// they stay the desktop's keys, trust is needed as for every key.
TEST_F(ActionRunnerTest, MediaZonesThatPostNoKeyNeedNoAccessibility) {
    trust->trusted = false;
    auto players = std::make_shared<test::FakeMediaPlayers::State>();
    players->players = {{"org.mpris.MediaPlayer2.a", false, 1}};
    auto output = std::make_shared<test::FakeSoundOutput::State>();
    // The route's function reads this variable by reference, so changing it halfway through the
    // test changes the way the next tap takes, with the same route and runner.
    bool desktopHandlesKeys = false;
    MediaRoute route(MediaRoute::Way::desktopsKeys, keys, std::make_unique<test::FakeMediaPlayers>(players),
                     std::make_unique<test::FakeSoundOutput>(output), [&](ActionKind) { return desktopHandlesKeys; });
    // The runner is given a pointer to the route, which is declared first and so outlives it.
    ActionRunner runner{permissions, keys, workspace, shortcuts, scheduler, ActionRunner::defaultNotesApps(), &route};
    // The note's call goes to a bus of the case's own: on the desktop's bus its answer could still be on its way
    // when the process ends.
    ScriptedBus bus(scheduler);
    runner.setBusCaller(bus.caller());
    // Hides the fixture's perform, which would send the taps to the fixture's runner, and that one
    // has no media route.
    auto perform = [&](const ZoneAction& a) { return runner.perform(a, guard); };

    EXPECT_FALSE(runner.postsKeys(ActionKind::playPause));
    EXPECT_EQ(perform(action(ActionKind::playPause)), std::nullopt);
    EXPECT_EQ(perform(action(ActionKind::volumeDown)), std::nullopt);
    EXPECT_EQ(players->sent, std::vector<PlayerCommand>{PlayerCommand::playPause});
    EXPECT_EQ(output->changes, std::vector<VolumeChange>{VolumeChange::down});
    // Gnote, the first installed of the deployment's notes applications, makes its note without a key.
    EXPECT_EQ(perform(action(ActionKind::newNote)), std::nullopt);

    // From here the desktop takes the media keys itself, so volume needs a key and therefore
    // trust. The untrusted tap is refused and does not fall back to the sound output, whose
    // changes stay at 1.
    desktopHandlesKeys = true;
    EXPECT_TRUE(runner.postsKeys(ActionKind::volumeDown));
    EXPECT_EQ(perform(action(ActionKind::volumeDown)), "Pelmix needs Accessibility permission to do this.");
    EXPECT_EQ(output->changes.size(), 1u);
    trust->trusted = true;
    EXPECT_EQ(perform(action(ActionKind::volumeDown)), std::nullopt);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"XF86AudioLowerVolume", 0}}));
    // The one prompt comes from the refused volume tap; the taps before it ran without trust and
    // asked for nothing.
    EXPECT_EQ(trust->prompts, 1);
}

} // namespace
} // namespace pelmix
