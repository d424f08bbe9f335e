/*
 * Drives the guard against fakes held in memory and a clock that moves only when told to, so a
 * test decides when the sound server answers, a meeting search ends, a shortcut lands or a timer
 * fires. The first fixture answers each of those steps by hand, which lets a test put a switch-off
 * between any two of them. The second runs the real meeting finder over a simulated desktop, where
 * a shortcut works only if the meeting window is active. In both, the guard holds references into
 * the fixture, so it must be destroyed before the fakes it uses.
 */
#include "actions/PrivacyGuard.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeAudioInputs.h"
#include "fakes/FakeCameras.h"
#include "fakes/FakeKeySynthesizer.h"
#include "fakes/FakeMeetings.h"
#include "fakes/FakeWindowSystem.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pelmix {
namespace {
namespace fs = std::filesystem;
using Mic = PrivacyGuard::MicState;
using Camera = PrivacyGuard::CameraState;

// Compared for equality with the logged message, so a change to the guard's wording has to be made
// here too.
constexpr const char* kNoMeetingLogged = "Camera in use, but no meeting was found to turn it off: no meeting "
                                         "application runs and no browser window shows a Meet tab";

const MeetingTarget kZoom{"Zoom", "Zoom", KeySender::Key::v, KeyFlag::alternate, false};
const RunningApp kEditor{std::string("org.gnome.TextEditor"), "Text Editor", 42, 7};

// Writes into a list owned by the fixture, not its own, because the guard owns the overlay: the
// record stays readable after the guard and its overlay are gone.
struct FakeOverlay final : PrivacyGuard::Overlay {
    explicit FakeOverlay(std::vector<std::string>& calls) : calls(calls) {}
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    std::vector<std::string>& calls;
};

// What every guard here runs on: a recovery-file folder, the log, time, trust, cameras and microphones.
struct GuardGround {
    // Declared first and so destroyed last: the folder outlives everything below that might still
    // use it.
    test::TempDir temp;
    test::ScopedLogCapture log;
    test::ManualScheduler scheduler;
    // Shared with the FakeAccessibility that moves into Permissions on the next line. Keeping this
    // pointer is how a test changes the trust answer afterwards; it must be declared before
    // permissions, which copies it while being built.
    std::shared_ptr<test::FakeAccessibility::State> trust = std::make_shared<test::FakeAccessibility::State>();
    Permissions permissions{std::make_unique<test::FakeAccessibility>(trust)};
    test::FakeCameras cameras;
    test::FakeAudioInputs audio;
};

// The base holding the scheduler, cameras and microphones is built before the members here and
// destroyed after them, so the guard's references into it stay valid throughout.
class PrivacyGuardTest : public ::testing::Test, protected GuardGround {
protected:
    test::FakeMeetings meetings;
    std::optional<RunningApp> front = kEditor;
    std::vector<RunningApp> activated;
    std::vector<std::string> overlayCalls;
    int overlaysMade = 0;
    // Separate from the scheduler's time: advancing the scheduler leaves it alone, so tests can
    // compare since() with it exactly.
    double wall = 1797269739.0;
    // Must stay the last member. It is then destroyed first, while the meetings, lists and values
    // its callbacks reach through this still exist.
    std::optional<PrivacyGuard> guard;

    void SetUp() override {
        trust->trusted = true;
        audio.devices = {{"mic1", false, {1.0f, 1.0f}}};
        make(true);
    }

    // Can be called again in mid-test for a guard with another overlay setting. The new one shares
    // the same fakes, recovery file and lists, so counts from the guard before it carry on unless
    // the test clears them.
    void make(bool presentsOverlay) {
        PrivacyGuard::Services services{.scheduler = scheduler,
                                        .permissions = permissions,
                                        .cameras = cameras,
                                        .meetings = meetings,
                                        .frontmost = [this] { return front; },
                                        .activate = [this](const RunningApp& app) { activated.push_back(app); },
                                        .wallClock = [this] { return wall; },
                                        .makeOverlay =
                                            [this](PrivacyGuard&) {
                                                ++overlaysMade;
                                                return std::make_unique<FakeOverlay>(overlayCalls);
                                            }};
        guard.reset();
        guard.emplace(presentsOverlay, temp / "mic-restore.json", audio, services);
    }

    // Switches on with a meeting camera running and answers the meeting search with Zoom.
    void engageWithMeeting() {
        // Set before the posted camera step runs, since that step asks whether a camera is in use
        // and searches for a meeting only if one is.
        cameras.running = true;
        guard->engage();
        scheduler.runPosted();
        // A failed ASSERT here leaves this helper, not the calling test, which then goes on
        // without a meeting found.
        ASSERT_EQ(meetings.pendingLocates.size(), 1u);
        // Leaves the shortcut requested but not finished: the caller settles it with
        // finishToggle(), and can switch the guard off before that.
        meetings.finishLocate(kZoom);
    }

    // Holds everything logged under "action" since the test began, across all engagements, so
    // tests look at the last entry or slice from a remembered size.
    std::vector<std::string> actionLog() const { return log->messages("action"); }
};

TEST_F(PrivacyGuardTest, TogglingSwitchesOnAndOffAndRepeatsDoNothing) {
    int activeChanges = 0;
    QObject::connect(&*guard, &PrivacyGuard::isActiveChanged, [&] { ++activeChanges; });
    guard->toggle();
    EXPECT_TRUE(guard->isActive());
    EXPECT_EQ(guard->since(), wall);
    guard->engage();
    // One change after toggle() and then engage(): switching on a guard that is already on emits
    // nothing.
    EXPECT_EQ(activeChanges, 1);
    // The microphone is counted as soon as the mute is requested, before the server has answered.
    // A refusal takes it out of the count later.
    EXPECT_EQ(guard->mic(), (Mic{Mic::muted, 1}));
    audio.answer();
    EXPECT_TRUE(audio.device("mic1")->muted);

    guard->toggle();
    guard->release();
    audio.answer();
    EXPECT_FALSE(guard->isActive());
    EXPECT_EQ(activeChanges, 2);
    EXPECT_EQ(guard->since(), std::nullopt);
    EXPECT_EQ(guard->mic(), Mic{});
    EXPECT_EQ(guard->camera(), Camera{});
    EXPECT_EQ(actionLog(), (std::vector<std::string>{"Privacy Guard on", "Privacy Guard off"}));
    EXPECT_FALSE(audio.device("mic1")->muted);
    scheduler.advance(MicMuter::kSettleSeconds); // the restored microphone is watched while it settles
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    wall += 60;
    guard->engage();
    EXPECT_EQ(guard->since(), wall) << "a fresh switch-on sets since anew";
}

TEST_F(PrivacyGuardTest, WithBothSwitchesOffOnlyTheOverlayShows) {
    guard->setMuteMic(false);
    guard->setStopCamera(false);
    guard->engage();
    scheduler.runPosted();
    EXPECT_EQ(guard->mic(), Mic{Mic::skipped});
    EXPECT_EQ(guard->camera(), Camera{Camera::skipped});
    // No timer at all means that neither the repeated mute nor the camera checks were started.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_TRUE(audio.writes.empty());
    EXPECT_EQ(cameras.queries, 0);
    guard->release();
    EXPECT_TRUE(audio.writes.empty());
    EXPECT_TRUE(meetings.toggled.empty());
    EXPECT_EQ(overlayCalls, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(PrivacyGuardTest, TheOverlayIsMadeOnceAndOnlyWhenPresented) {
    guard->toggle();
    guard->toggle();
    guard->toggle();
    EXPECT_EQ(overlaysMade, 1);
    EXPECT_EQ(overlayCalls, (std::vector<std::string>{"show", "hide", "show"}));

    make(false);
    // Cleared because the guard before it already made one overlay; the check below is about the
    // new guard alone.
    overlaysMade = 0;
    guard->toggle();
    EXPECT_EQ(overlaysMade, 0);
}

TEST_F(PrivacyGuardTest, NoMicrophoneIsUnavailableAndTheRemuteStillRunsEverySecond) {
    audio.devices.clear();
    guard->setStopCamera(false);
    guard->engage();
    EXPECT_EQ(guard->mic(), Mic{Mic::unavailable});

    audio.devices = {{"usb", false, {0.5f, 0.5f}}};
    // Stops just short of the one-second re-mute: 0.99 s must do nothing, and the further 0.01 s
    // completes the interval. The timer therefore has to run even though there was no microphone
    // at switch-on.
    scheduler.advance(0.99);
    audio.answer();
    EXPECT_FALSE(audio.device("usb")->muted);
    scheduler.advance(0.01);
    audio.answer();
    EXPECT_TRUE(audio.device("usb")->muted);
    EXPECT_EQ(guard->mic(), (Mic{Mic::muted, 1})) << "counts devices actually muted";

    // Changed behind the guard's back with no report sent, so it is the next timed re-mute that
    // has to notice it.
    audio.device("usb")->muted = false; // by hand
    scheduler.advance(1.0);
    audio.answer();
    EXPECT_TRUE(audio.device("usb")->muted);
    guard->release();
    audio.answer();
    scheduler.advance(MicMuter::kSettleSeconds);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_FALSE(audio.device("usb")->muted);
}

TEST_F(PrivacyGuardTest, AMicrophonePluggedInAfterTheGuardWentOffWithNoneToMuteIsLeftAlone) {
    audio.devices.clear();
    guard->setStopCamera(false);
    guard->engage();
    EXPECT_EQ(guard->mic(), Mic{Mic::unavailable});
    guard->release();
    audio.answer();

    audio.devices = {{"usb", false, {0.5f, 0.5f}}};
    audio.report();
    // Long enough for two one-second re-mutes, had the timer outlived the switch-off. The report
    // just before covers the other way a new device could reach the guard.
    scheduler.advance(2.0);
    audio.answer();
    EXPECT_FALSE(audio.device("usb")->muted);
    EXPECT_FLOAT_EQ(audio.device("usb")->volumes[0], 0.5f);
}

TEST_F(PrivacyGuardTest, CameraStepWithoutAMeetingToSwitch) {
    struct Case {
        const char* name;
        bool running;
        bool trusted;
        std::optional<MeetingTarget> found; // answered when the step asks
        Camera expected;
        const char* logged; // besides switching on and off
    };
    // In the order the step gives up: no camera in use, then no permission to press keys, then a
    // search that finds nothing. One guard goes through all of them, so every case must end
    // switched off.
    const std::vector<Case> cases = {
        {"no camera running", false, true, std::nullopt, Camera{Camera::notInUse}, nullptr},
        {"running, no Accessibility", true, false, std::nullopt, Camera{Camera::needsAccessibility}, nullptr},
        // A camera someone else runs is worth a line: which meeting was not found.
        {"running, no meeting found", true, true, std::nullopt, Camera{Camera::stillOn}, kNoMeetingLogged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cameras.running = c.running;
        trust->trusted = c.trusted;
        // The log keeps growing over the cases; this mark separates the lines of this one from
        // those before it.
        const auto before = actionLog().size();
        guard->engage();
        EXPECT_EQ(guard->camera(), Camera{Camera::checking});
        scheduler.runPosted();
        // The cases that give up before searching leave nothing to answer.
        if (!meetings.pendingLocates.empty())
            meetings.finishLocate(c.found);
        EXPECT_EQ(guard->camera(), c.expected);
        EXPECT_TRUE(meetings.toggled.empty());
        guard->release();
        // Switching off must press nothing, because this engagement never turned a camera off; a
        // press here could switch one the guard had not touched.
        EXPECT_TRUE(meetings.toggled.empty());
        std::vector<std::string> expected{"Privacy Guard on"};
        if (c.logged)
            expected.push_back(c.logged);
        expected.push_back("Privacy Guard off");
        const auto logged = actionLog();
        EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(before), logged.end()),
                  expected);
    }
}

TEST_F(PrivacyGuardTest, CameraTurnedOffAndBackOnWithThePreviousApplicationBroughtBack) {
    engageWithMeeting();
    ASSERT_EQ(meetings.toggled, std::vector<MeetingTarget>{kZoom});
    // Must come before the clock moves: the first check, 0.15 s after the shortcut finished, then
    // finds the camera off and ends the checking.
    cameras.running = false; // the shortcut worked
    meetings.finishToggle();
    EXPECT_EQ(guard->camera(), Camera{Camera::checking});
    scheduler.advance(0.15);
    EXPECT_EQ(guard->camera(), (Camera{Camera::turnedOff, "Zoom"}));
    EXPECT_EQ(actionLog().back(), "Camera turned off in Zoom");

    guard->release();
    ASSERT_EQ(meetings.toggled.size(), 2u) << "the same shortcut turns it back on";
    EXPECT_EQ(meetings.toggled[1].name, "Zoom");
    meetings.finishToggle();
    // The previous application comes back 0.3 s after the second shortcut finished. Checking at
    // 0.29 s and again 0.01 s later pins that delay from both sides.
    scheduler.advance(0.29);
    EXPECT_TRUE(activated.empty());
    scheduler.advance(0.01);
    EXPECT_EQ(activated, std::vector<RunningApp>{kEditor});
}

TEST_F(PrivacyGuardTest, TheMeetingInFrontIsNotBroughtBackAgain) {
    // Same identifier as the meeting target, so the application in front before the switch is the
    // meeting itself and there is nothing to return to.
    front = RunningApp{std::string("Zoom"), "Zoom", 9, 3};
    engageWithMeeting();
    cameras.running = false;
    meetings.finishToggle();
    scheduler.advance(0.15);
    guard->release();
    meetings.finishToggle();
    scheduler.advance(1);
    EXPECT_TRUE(activated.empty());
}

// The fake camera keeps running after the shortcut, so every check fails. Twenty checks 0.15 s
// apart take 3.0 s, hence still checking at 2.99 s and given up at 3.00 s. As the guard did not
// turn the camera off, switching off must not press the shortcut, which would toggle it.
TEST_F(PrivacyGuardTest, ACameraThatStaysOnIsReportedAfterTwentyChecksAndLeftAloneAtSwitchOff) {
    engageWithMeeting();
    meetings.finishToggle();
    scheduler.advance(2.99);
    EXPECT_EQ(guard->camera(), Camera{Camera::checking});
    scheduler.advance(0.01);
    EXPECT_EQ(guard->camera(), (Camera{Camera::stillOn, "Zoom"}));
    EXPECT_EQ(cameras.queries, 21) << "one at the start, twenty checks";
    EXPECT_EQ(log->messages("action").back(), "Camera still on after toggling Zoom");
    guard->release();
    EXPECT_EQ(meetings.toggled.size(), 1u);
}

TEST_F(PrivacyGuardTest, AShortcutThatCouldNotBePressedLeavesTheCameraOn) {
    engageWithMeeting();
    meetings.finishToggle(false);
    // Reached without advancing the clock: a press that failed is final at once and skips the
    // timed checks.
    EXPECT_EQ(guard->camera(), (Camera{Camera::stillOn, "Zoom"}));
    EXPECT_EQ(actionLog().back(), "Camera still on after toggling Zoom");
    guard->release();
    EXPECT_EQ(meetings.toggled.size(), 1u);
}

TEST_F(PrivacyGuardTest, SwitchingOffWhileTheShortcutIsOnItsWayPressesItOnceMore) {
    engageWithMeeting();
    guard->release();
    EXPECT_EQ(meetings.toggled.size(), 1u) << "release() itself sends nothing";
    meetings.finishToggle();
    // The shortcut is a toggle, so a press that lands after the switch-off has to be undone by a
    // second one. That second press waits for the first to finish; two presses leave the camera as
    // it was.
    EXPECT_EQ(meetings.toggled.size(), 2u);
    EXPECT_EQ(guard->camera(), Camera{});
}

TEST_F(PrivacyGuardTest, AShortcutOfAnEarlierEngagementLandingWhileOnAgainIsNotPressedBack) {
    engageWithMeeting();
    guard->release();
    guard->engage();
    meetings.finishToggle(); // the first engagement's press: the camera is off, as the new one wants
    // Pressing back, as after a plain switch-off, would turn the camera on while the guard is on.
    // The late press is taken over by the new engagement, which goes on to check the camera
    // itself.
    EXPECT_EQ(meetings.toggled.size(), 1u);
    EXPECT_EQ(guard->camera(), Camera{Camera::checking});
}

TEST_F(PrivacyGuardTest, SwitchingOffDuringTheChecksTurnsTheCameraBackAtOnceAndTheChecksChangeNothing) {
    engageWithMeeting();
    meetings.finishToggle();
    // Three check intervals of 0.15 s, so the switch-off falls in the middle of the twenty.
    scheduler.advance(0.45);
    guard->release();
    EXPECT_EQ(meetings.toggled.size(), 2u);
    const int queries = cameras.queries;
    scheduler.advance(5);
    EXPECT_EQ(guard->camera(), Camera{});
    // The remaining checks must not even ask for the camera's state, let alone write a result over
    // the cleared one.
    EXPECT_EQ(cameras.queries, queries);
}

TEST_F(PrivacyGuardTest, AStaleCameraStepDoesNothingForTheNextEngagement) {
    cameras.running = true;
    guard->engage();
    scheduler.runPosted();
    guard->release();
    guard->engage();
    scheduler.runPosted();
    // Switching off does not withdraw the first search, so both are waiting. Each answer has to be
    // matched to the engagement that asked, and the older one dropped.
    ASSERT_EQ(meetings.pendingLocates.size(), 2u);
    meetings.finishLocate(kZoom); // the first engagement's search ends now
    EXPECT_TRUE(meetings.toggled.empty());
    EXPECT_EQ(guard->camera(), Camera{Camera::checking});
    meetings.finishLocate(kZoom);
    EXPECT_EQ(meetings.toggled.size(), 1u);
}

TEST_F(PrivacyGuardTest, RecoveryLogsHowManyMicrophonesItRestored) {
    // Without a recovery file there is nothing to restore, and nothing is logged.
    guard->recoverMicAfterCrash();
    EXPECT_TRUE(actionLog().empty());

    // What an earlier run would leave behind: both microphones recorded as unmuted, with no
    // volumes to put back, while the devices below are still muted.
    test::writeText(temp / "mic-restore.json",
                    R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic2","mute":0,"volumes":[]}])");
    audio.devices = {{"mic1", true, {}}, {"mic2", true, {}}};
    guard->recoverMicAfterCrash();
    audio.answer();
    EXPECT_EQ(actionLog(), std::vector<std::string>{"Restored 2 microphone(s) left muted by a previous run"});
    EXPECT_FALSE(fs::exists(temp / "mic-restore.json"));
}

TEST_F(PrivacyGuardTest, TheMicrophoneCountDropsADeviceTheServerRefusedAndTheStateSaysWhenTheFileCannotBeWritten) {
    audio.devices.push_back({"refuses", false, {1.0f, 1.0f}});
    audio.refusing = {"refuses"};
    guard->setStopCamera(false);
    guard->engage();
    audio.answer();
    // Two microphones were asked to mute and one was refused, so the count falls from 2 to 1 once
    // the server has answered.
    EXPECT_EQ(guard->mic(), (Mic{Mic::muted, 1}));
    EXPECT_EQ(guard->recoveryProblem(), std::nullopt);
    guard->release();
    audio.answer();

    // A folder where the recovery file goes: the guard still mutes, and says it cannot keep the record.
    fs::remove(temp / "mic-restore.json");
    // A directory with the file's name makes writing the file fail.
    fs::create_directory(temp / "mic-restore.json");
    int told = 0;
    QObject::connect(&*guard, &PrivacyGuard::recoveryProblemChanged, [&] { ++told; });
    guard->engage();
    EXPECT_TRUE(guard->recoveryProblem());
    // Told once for the change, so a card showing the state need not poll for it.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(log->contains("Couldn't write mic-restore.json"));
    audio.answer();
    EXPECT_EQ(guard->mic(), (Mic{Mic::muted, 1, true})) << "the card says so";
    // The folder goes away: the next re-mute writes the file, and the card no longer warns.
    fs::remove(temp / "mic-restore.json");
    scheduler.advance(PrivacyGuard::kReassertSeconds);
    audio.answer();
    EXPECT_EQ(guard->recoveryProblem(), std::nullopt);
    EXPECT_EQ(guard->mic(), (Mic{Mic::muted, 1}));
    guard->release();
}

TEST_F(PrivacyGuardTest, RestoringForTheWayOutPutsTheMicrophonesBackAndWaitsForTheServer) {
    guard->setStopCamera(false);
    guard->engage();
    audio.answer();
    guard->restoreForExit();
    // There is no audio.answer() after restoreForExit(): the wait for the server happens inside
    // the call, so the microphone must already be back when it returns.
    EXPECT_EQ(audio.drainedFor, MicMuter::kDrainSeconds);
    EXPECT_FALSE(audio.device("mic1")->muted);
    EXPECT_FALSE(fs::exists(temp / "mic-restore.json"));
}

// The guard with the real meeting finder over a desktop in memory: the camera of a Zoom window switches at each
// press of its shortcut while that window is the active one, and an editor is in front.
class PrivacyGuardSwitchingTest : public ::testing::Test, protected GuardGround {
protected:
    // Opens the editor last, which leaves it the active window, and creates the guard in the body,
    // once the members it refers to exist.
    PrivacyGuardSwitchingTest() {
        apps.add("org.gnome.TextEditor", "Text Editor");
        apps.add("Zoom", "Zoom").startupWMClass = "zoom";
        windows.open({kMeeting, "zoom", "zoom", "Zoom Meeting"});
        windows.open({kEditorWindow, "org.gnome.TextEditor", "gnome-text-editor", "notes"});
        // A press that arrives while another window is active changes nothing. Bringing the
        // meeting forward first is thus part of what is tested, and one press too many or too few
        // shows up as the wrong camera state.
        synth.onTap = [this](const test::FakeKeySynthesizer::Tap&) {
            if (windows.active == kMeeting)
                cameras.running = !cameras.running;
        };
        cameras.running = true;
        trust->trusted = true;
        guard.emplace(true, temp / "mic-restore.json", audio,
                      PrivacyGuard::Services{.scheduler = scheduler,
                                             .permissions = permissions,
                                             .cameras = cameras,
                                             .meetings = *meetings,
                                             .frontmost = [this] { return workspace.frontmost(); },
                                             .activate = [this](const RunningApp& app) { workspace.activate(app); }});
        guard->setMuteMic(false);
    }

    // The numbers only have to differ; they identify the two windows when a test compares
    // windows.active.
    static constexpr WindowID kMeeting = 1, kEditorWindow = 2;
    test::FakeWindowSystem windows;
    test::FakeApplications apps;
    // Declaration order matters from here on: the workspace refers to windows and apps, keys to
    // synth, and meetings to workspace, keys and the base's scheduler. The guard comes last
    // because it refers to meetings.
    Workspace workspace{windows, apps, Meetings::knownIDs()};
    test::FakeKeySynthesizer synth;
    KeySender keys{synth};
    std::unique_ptr<Meetings> meetings = makeMeetings(workspace, keys, scheduler);
    std::optional<PrivacyGuard> guard;
};

TEST_F(PrivacyGuardSwitchingTest, AfterFastSwitchesTheCameraIsOffWhileOnAndEndsAsItWasBeforeTheFirst) {
    struct Case {
        const char* name;
        double firstOn; // how long the first engagement lasts; its shortcut is pressed 0.15 s after switch-on
        double gap;     // between the switch-off and the next switch-on
    };
    // With a first engagement of 0.05 s, the second begins at 0.05 + 0.05 = 0.10 s, 0.15 s or 0.25
    // s: before, at and after the moment the first shortcut is due at 0.15 s. With 5 s the first
    // engagement has finished its work, and the gaps fall around the shortcut that turns the
    // camera back on.
    const std::vector<Case> cases = {
        {"off and on 0.05 s apart", 5, 0.05},
        {"off and on 0.1 s apart", 5, 0.1},
        {"off and on 0.2 s apart", 5, 0.2},
        {"off before the first press, on 0.05 s later", 0.05, 0.05},
        {"off before the first press, on 0.1 s later", 0.05, 0.1},
        {"off before the first press, on 0.2 s later", 0.05, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one desktop, so a leftover from the one before would make this one
        // meaningless; the test stops here instead.
        ASSERT_TRUE(cameras.running);
        ASSERT_EQ(windows.active, kEditorWindow);
        guard->engage();
        scheduler.advance(c.firstOn);
        guard->release();
        scheduler.advance(c.gap);
        guard->engage();
        // Five seconds outlasts the 0.15 s before the press and the 3 s of checks, so whatever is
        // still under way has ended.
        scheduler.advance(5);
        EXPECT_FALSE(cameras.running) << "the camera is off while the guard is on";
        EXPECT_EQ(guard->camera(), (Camera{Camera::turnedOff, "Zoom"}));
        guard->release();
        scheduler.advance(5);
        EXPECT_TRUE(cameras.running) << "the camera is back on";
        EXPECT_EQ(windows.active, kEditorWindow) << "the editor that was in front is in front again";
        // Put the desktop back for the next case whatever happened.
        cameras.running = true;
        workspace.activateWindow(kEditorWindow);
    }
}

TEST_F(PrivacyGuardSwitchingTest, ManySwitchesAFewHundredthsApartEndWithTheCameraOn) {
    for (int i = 0; i < 9; ++i) {
        guard->toggle();
        // Waits of 0.01, 0.04 and 0.07 s in turn, three times over: nine switches within 0.36 s,
        // several of them before a shortcut due after 0.15 s could be pressed.
        scheduler.advance(0.01 + 0.03 * (i % 3));
    }
    // Nine is odd, so a guard that began off ends on. With an even number the camera checks below
    // would be the wrong way round.
    ASSERT_TRUE(guard->isActive());
    scheduler.advance(5);
    EXPECT_FALSE(cameras.running);
    guard->release();
    scheduler.advance(5);
    EXPECT_TRUE(cameras.running);
    EXPECT_EQ(windows.active, kEditorWindow);
}

} // namespace
} // namespace pelmix
