// Privacy Guard in the whole program, against the headless desktop's sound server (null source "mic1"): pulseaudio,
// or PipeWire with WirePlumber.
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "fakes/SoundServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

// Any answer without "yes" counts as unmuted, so a false result alone doesn't prove that the
// source exists.
bool muted(const std::string& source) {
    return run("pactl get-source-mute " + source).find("yes") != std::string::npos;
}

// The whole pactl answer, not one number: comparing two of these strings compares every channel at
// once.
std::string volume(const std::string& source) {
    return run("pactl get-source-volume " + source);
}

// Returns the index pactl prints for the loaded module, which unload-module needs later; trimmed
// so that it can be put into a command and tested for emptiness.
std::string loadModule(const std::string& arguments) {
    return trimmed(run("pactl load-module " + arguments));
}

// A private X server of the test's own, so that it can go away under the program: Xvfb writes its display
// number to the pipe once it accepts connections.
class PrivateDisplay {
public:
    // Blocks until Xvfb has reported its display number or has gone. After a failure name() stays
    // empty, which the caller has to check before using it.
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        // The child passes the pipe's write end on as descriptor 3, the one named after
        // -displayfd. If the exec fails, _exit leaves at once without running the exit handlers
        // inherited from the test process.
        if (pid_ == 0) {
            ::dup2(fds[1], 3);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        // End of file comes only when no write end is left open, so the parent must close its own
        // first; otherwise a child that failed to exec would leave this read hanging. A reply of
        // "99" and a newline becomes ":99".
        const auto n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (n > 0)
            name_ = ":" + trimmed(std::string(buffer, static_cast<std::size_t>(n)));
    }
    ~PrivateDisplay() { kill(); }
    const std::string& name() const { return name_; }
    // May be called twice, by a test and again by the destructor. Resetting the pid makes the
    // second call do nothing, and the check matters: kill with pid -1 would signal every process
    // the user may signal, and with 0 the whole process group.
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Each case gets its own program, but the sound server is shared, so mic1 is put back to unmuted
// and 100% whatever a case did to it.
class PrivacyGuardE2E : public ::testing::Test {
protected:
    Program program;
    // Module index of mic2, empty unless addSecondSource was called; guardOn also reads it to
    // decide whether mic2 must be muted.
    std::string module;
    std::vector<std::string> modules; // loaded by the case, unloaded at its end

    void SetUp() override { run("pactl set-source-mute mic1 0"); }
    // The program is killed first so that it can't touch the sources any more while they are
    // unloaded and reset.
    void TearDown() override {
        program.stop(SIGKILL);
        if (!module.empty())
            run("pactl unload-module " + module);
        // Unloaded in reverse order of loading, so a module goes before those that were there when
        // it was loaded.
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            run("pactl unload-module " + *it);
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 100%");
    }

    void addSecondSource() { module = test::loadNullSource("mic2"); }

    // Holds the state to put back while the guard is on. Its presence means a restore is still
    // owed or unconfirmed, and the cases use it as that sign.
    fs::path recoveryFile() const { return program.dataDir() / "mic-restore.json"; }

    // Takes the program as a parameter because some cases run their own instead of the fixture's.
    // A failed ASSERT in this and the other helpers returns from the helper only; the calling test
    // carries on.
    void startWithHooks(Program& p, std::map<std::string, std::string> environment = {}) {
        ASSERT_TRUE(p.start({.arguments = {"--test-hooks"}, .scene = restingScene(60), .environment = environment}));
        ASSERT_TRUE(p.waitForLog("Test hooks enabled"));
        // The hook listener needs a moment after the log line before messages reach it; a hook
        // sent at once could be lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Switches the guard on through the hooks and waits until the sources are muted and the status says so.
    void guardOn() {
        // The hook is a toggle: the same message switches the guard on and off. This helper
        // therefore needs the guard off beforehand, and guardOff needs it on.
        ASSERT_TRUE(Program::sendHook("guard"));
        ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("guardActive", false); }));
        ASSERT_TRUE(poll([&] { return muted("mic1") && (module.empty() || muted("mic2")); }, 5));
        // Waiting for the file lets a case kill the program right afterwards and still count on
        // the record being on disk.
        ASSERT_TRUE(poll([&] { return fs::exists(recoveryFile()); }, 5));
    }

    // Waits for the status only. The unmuting and the removal of the file may come later, so
    // callers poll for those themselves.
    void guardOff() {
        ASSERT_TRUE(Program::sendHook("guard"));
        // The default of true makes a status without the key count as still on, just as guardOn's
        // default of false makes it count as off: a missing key never satisfies either wait.
        ASSERT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("guardActive", true); }));
    }
};

TEST_F(PrivacyGuardE2E, TheGuardHookMutesTheSoundServersSourcesAndRestoresThem) {
    run("pactl set-source-volume mic1 70%");
    startWithHooks(program);
    guardOn();
    // The leading space matters: "70%" contains "0%" but not " 0%".
    EXPECT_NE(run("pactl get-source-volume mic1").find(" 0%"), std::string::npos);

    ASSERT_TRUE(Program::sendHook("guard"));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("guardActive", true); }));
    EXPECT_TRUE(poll([] { return !muted("mic1"); }, 5));
    // The record goes once the restore is confirmed, so after this the volume can be read once
    // without polling.
    EXPECT_TRUE(poll([&] { return !fs::exists(recoveryFile()); }, 5));
    EXPECT_NE(run("pactl get-source-volume mic1").find("70%"), std::string::npos);
    EXPECT_EQ(program.countLog("Privacy Guard on"), 1);
    EXPECT_EQ(program.countLog("Privacy Guard off"), 1);
}

TEST_F(PrivacyGuardE2E, AKilledRunLeavesTheFileAndTheNextStartRestoresBothSources) {
    addSecondSource();
    startWithHooks(program);
    guardOn();
    // SIGKILL can't be caught, so the program gets no chance to restore: both the mutes and the
    // file outlive it.
    ASSERT_EQ(program.stop(SIGKILL).has_value(), true);
    ASSERT_TRUE(fs::exists(recoveryFile()));
    EXPECT_TRUE(muted("mic1"));
    EXPECT_TRUE(muted("mic2"));

    // Same data directory, no hooks: the restore has to come from the start itself, without the
    // guard being used. The 2 in the log are mic1 and mic2.
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    EXPECT_TRUE(program.waitForLog("Restored 2 microphone(s) left muted by a previous run"));
    EXPECT_TRUE(poll([] { return !muted("mic1") && !muted("mic2"); }, 5));
    EXPECT_TRUE(poll([&] { return !fs::exists(recoveryFile()); }, 5));
}

TEST_F(PrivacyGuardE2E, TerminationWhileOnRestoresBeforeTheExit) {
    startWithHooks(program);
    guardOn();
    // Nothing is polled after this: the restore must be finished by the time the process has
    // ended, so one look has to be enough.
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_FALSE(muted("mic1"));
    EXPECT_FALSE(fs::exists(recoveryFile()));
    EXPECT_EQ(program.countLog("Privacy Guard off"), 1);
}

TEST_F(PrivacyGuardE2E, ALostDisplayPutsTheMicrophoneBackBeforeTheProgramEnds) {
    run("pactl set-source-volume mic1 70%");
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty());
    // Only the display is private; the program still uses the shared sound server, so mic1 can be
    // checked after the display is gone.
    startWithHooks(program, {{"DISPLAY", display.name()}});
    guardOn();
    display.kill();
    // Qt ends the program when its display connection breaks; the restore waits at most 2 s for the server.
    ASSERT_TRUE(program.waitForExit(5).has_value());
    EXPECT_FALSE(muted("mic1"));
    EXPECT_NE(volume("mic1").find("70%"), std::string::npos) << volume("mic1");
    EXPECT_FALSE(fs::exists(recoveryFile()));
}

TEST_F(PrivacyGuardE2E, AMicrophoneUnpluggedWhileOnComesBackAtItsVolumeWhenPluggedInAgain) {
    // The sound server's memory of devices would bring it back muted at 0 %: pulseaudio's with this module,
    // WirePlumber's on PipeWire. The two race with the program's restore, so the round is run again and again.
    if (!test::onPipeWire())
        modules.push_back(loadModule("module-device-restore"));
    std::string plug = test::loadNullSource("plug");
    ASSERT_FALSE(plug.empty());
    // Unequal channels, so that a restore giving both the same level would be noticed.
    run("pactl set-source-volume plug 30% 75%");
    const std::string before = volume("plug");
    startWithHooks(program);
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        guardOn();
        ASSERT_TRUE(poll([] { return muted("plug") && volume("plug").find(" 0%") != std::string::npos; }, 5));
        // Unloading the null source stands for pulling the plug. The guard is then switched off
        // while the source is absent, so its restore can't be done yet.
        run("pactl unload-module " + plug);
        guardOff();
        ASSERT_TRUE(poll([] { return !muted("mic1"); }, 5));
        ASSERT_TRUE(fs::exists(recoveryFile())) << "the unplugged microphone keeps its record";

        plug = test::loadNullSource("plug");
        ASSERT_FALSE(plug.empty());
        // All three conditions are tested in one poll because they must hold together; separate
        // polls could each catch a passing state of the race.
        EXPECT_TRUE(poll([&] { return !muted("plug") && volume("plug") == before && !fs::exists(recoveryFile()); }, 10))
            << volume("plug") << (muted("plug") ? "muted" : "");
    }
    // Each replug gives a new index, so the one to unload is known only after the last round.
    modules.push_back(plug);
}

TEST_F(PrivacyGuardE2E, EveryChannelIsPutBackExactlyWhateverTheChannelCount) {
    struct Case {
        const char* name;
        int channels;
        const char* volumes;
    };
    // Within each case no two channels share a volume, so swapped, averaged or dropped channels
    // change the text compared at the end.
    const std::vector<Case> cases = {
        {"mono", 1, "40%"},
        {"stereo", 2, "30% 75%"},
        {"four", 4, "10% 20% 30% 40%"},
        {"ten", 10, "90% 80% 70% 60% 50% 40% 30% 20% 10% 55%"},
    };
    std::vector<std::string> before;
    for (const Case& c : cases) {
        modules.push_back(test::loadNullSource(c.name, c.channels));
        ASSERT_FALSE(modules.back().empty()) << c.name;
        run(std::string("pactl set-source-volume ") + c.name + " " + c.volumes);
        // The server's own report is kept, not the requested percentages, so the later comparison
        // is with what it really had set. before[i] belongs to cases[i].
        before.push_back(volume(c.name));
    }
    startWithHooks(program);
    guardOn();
    for (const Case& c : cases)
        EXPECT_TRUE(poll([&] { return muted(c.name) && volume(c.name).find(" 0%") != std::string::npos; }, 5))
            << c.name;
    guardOff();
    EXPECT_TRUE(poll([&] { return !fs::exists(recoveryFile()); }, 5));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(muted(cases[i].name)) << cases[i].name;
        EXPECT_EQ(volume(cases[i].name), before[i]) << cases[i].name;
    }
}

TEST_F(PrivacyGuardE2E, SignalsThatWouldEndTheProgramPutTheMicrophoneBackFirst) {
    run("pactl set-source-volume mic1 70%");
    const std::string before = volume("mic1");
    // The default action of each of these signals is to end the process, which would leave the
    // microphone muted. An exit status of 0 shows that the program handled the signal and left
    // normally.
    for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        // A fresh program and data directory for each signal. guardOn works on the fixture's
        // program, so its steps are spelled out here for this one.
        Program signalled;
        startWithHooks(signalled);
        ASSERT_TRUE(Program::sendHook("guard"));
        ASSERT_TRUE(signalled.waitForStatus([](const Json& s) { return s.value("guardActive", false); }));
        ASSERT_TRUE(poll([] { return muted("mic1"); }, 5));
        EXPECT_EQ(signalled.stop(signal, 10), 0) << "ended through the normal termination";
        EXPECT_FALSE(muted("mic1"));
        EXPECT_EQ(volume("mic1"), before);
        // The record leaves the file once the server's report confirms the restore, within the exit's bound. On a
        // loaded machine that report can come later: the record then stays, and the next start finds the
        // microphone already back, confirms it and removes it.
        if (fs::exists(signalled.dataDir() / "mic-restore.json")) {
            startWithHooks(signalled);
            EXPECT_TRUE(poll([&] { return !fs::exists(signalled.dataDir() / "mic-restore.json"); }, 5));
            EXPECT_EQ(signalled.stop(SIGTERM, 10), 0);
            EXPECT_FALSE(muted("mic1"));
            EXPECT_EQ(volume("mic1"), before);
        }
        // Puts the starting state back, so that a failed restore in one round doesn't make the
        // next one fail too.
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 70%");
    }
}

TEST_F(PrivacyGuardE2E, ALogReaderThatGoesAwayEndsNothingAndTheMicrophoneComesBack) {
    run("pactl set-source-volume mic1 70%");
    const std::string before = volume("mic1");
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(60), .standardErrorPipe = true}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    guardOn();
    // With the reading end closed, a write to the pipe raises SIGPIPE, which ends a process by
    // default. From here on the log can't be followed, so the status file is the witness.
    program.closeStandardError();
    // Both log a line to the closed pipe: an unknown command, then the guard switched off.
    ASSERT_TRUE(Program::sendHook("no-such-command"));
    ASSERT_TRUE(Program::sendHook("guard"));
    const auto status = program.waitForStatus([](const Json& s) { return !s.value("guardActive", true); }, 10);
    EXPECT_TRUE(status && !status->value("guardActive", true)) << "the program is still running";
    EXPECT_TRUE(poll([] { return !muted("mic1"); }, 5));
    EXPECT_EQ(volume("mic1"), before);
    EXPECT_EQ(program.stop(SIGTERM, 10), 0);
}

TEST_F(PrivacyGuardE2E, ARecoveryFileThatCannotBeWrittenIsInTheStatus) {
    fs::create_directory(recoveryFile()); // a folder where the file goes
    startWithHooks(program);
    // guardOn isn't used here: its wait for the recovery file would be met at once by the folder
    // and prove nothing.
    ASSERT_TRUE(Program::sendHook("guard"));
    // Both are asked for in the same status: the guard must be on although its record couldn't be
    // saved, and the problem must be reported meanwhile.
    const auto status = program.waitForStatus([](const Json& s) {
        return s.value("guardActive", false) && !s.value("micRecoveryProblem", std::string()).empty();
    });
    ASSERT_TRUE(status);
    EXPECT_NE(status->value("micRecoveryProblem", std::string()), "");
    EXPECT_TRUE(program.waitForLog("Couldn't write mic-restore.json"));
    guardOff();
    EXPECT_TRUE(poll([] { return !muted("mic1"); }, 5));
}

TEST_F(PrivacyGuardE2E, HostileRecoveryFilesAreSetAsideAndLoggedAndTheGoodRecordsRestored) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text is meant to fail for one reason. Element 99 comes with an ordinary value of 0.5,
    // and the last one is a valid empty array, refused for its size alone: 1,048,576 spaces and
    // two brackets make 1,048,578 bytes.
    const std::vector<Case> cases = {
        {"a volume of 30000", R"([{"uid":"mic1","mute":0,"volumes":[{"element":0,"value":30000}]}])"},
        {"a negative volume", R"([{"uid":"mic1","mute":0,"volumes":[{"element":1,"value":-1}]}])"},
        {"truncated", R"([{"uid":"mic1","mute":0,"volu)"},
        {"a NaN string", R"([{"uid":"mic1","mute":0,"volumes":[{"element":0,"value":"NaN"}]}])"},
        {"element 99", R"([{"uid":"mic1","mute":0,"volumes":[{"element":99,"value":0.5}]}])"},
        {"over 1 MiB", "[" + std::string(1u << 20, ' ') + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program hostile;
        run("pactl set-source-mute mic1 1");
        test::writeText(hostile.dataDir() / "mic-restore.json", c.text);
        ASSERT_TRUE(hostile.start({.scene = restingScene(30)}));
        EXPECT_TRUE(hostile.waitForLog("Unusable mic-restore.json moved to mic-restore.corrupt-", 60));
        std::vector<fs::path> aside;
        // The name ends in a part the test doesn't know, so the file is looked up by its prefix.
        // There must be exactly one, with the original text unchanged.
        for (const auto& entry : fs::directory_iterator(hostile.dataDir()))
            if (entry.path().filename().string().starts_with("mic-restore.corrupt-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readText(aside[0]), c.text);
        EXPECT_FALSE(fs::exists(hostile.dataDir() / "mic-restore.json"));
        EXPECT_EQ(hostile.stop(SIGTERM, 30), 0) << "it ran on";
    }
    run("pactl set-source-mute mic1 0");
}

TEST_F(PrivacyGuardE2E, AfterADesktopSwitchTheOverlayStillCoversTheScreen) {
    startWithHooks(program);
    guardOn();
    ASSERT_EQ(waitForWindows("Privacy Guard", 1, 10).size(), 1u);
    run("xdotool set_desktop 1");
    // The window manager switches in its own time, so the desktop number is polled before the
    // overlay is looked for; otherwise the old desktop's window could be the one found.
    EXPECT_TRUE(poll([] { return trimmed(run("xdotool get_desktop")) == "1"; }, 5));
    EXPECT_EQ(waitForWindows("Privacy Guard", 1, 5).size(), 1u) << "shown on the new desktop";
    // The desktop is shared with other cases, so the first one is made current again.
    run("xdotool set_desktop 0");
    guardOff();
}

} // namespace
} // namespace pelmix::e2e
