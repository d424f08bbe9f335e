// Privacy Guard in the whole program, against the headless desktop's sound server (null source "mic1").
#include "e2e/Desktop.h"
#include "e2e/Program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

bool muted(const std::string& source) {
    return run("pactl get-source-mute " + source).find("yes") != std::string::npos;
}

class PrivacyGuardE2E : public ::testing::Test {
protected:
    Program program;
    std::string module;

    void SetUp() override { run("pactl set-source-mute mic1 0"); }
    void TearDown() override {
        program.stop(SIGKILL);
        if (!module.empty())
            run("pactl unload-module " + module);
        run("pactl set-source-mute mic1 0");
        run("pactl set-source-volume mic1 100%");
    }

    void addSecondSource() {
        module = run("pactl load-module module-null-source source_name=mic2");
        module.erase(module.find_last_not_of('\n') + 1);
    }

    fs::path recoveryFile() const { return program.dataDir() / "mic-restore.json"; }

    void startWithHooks(Program& p) {
        ASSERT_TRUE(p.start({.arguments = {"--test-hooks"}, .scene = restingScene(60)}));
        ASSERT_TRUE(p.waitForLog("Test hooks enabled"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Switches the guard on through the hooks and waits until the sources are muted and the status says so.
    void guardOn() {
        ASSERT_TRUE(Program::sendHook("guard"));
        ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("guardActive", false); }));
        ASSERT_TRUE(poll([&] { return muted("mic1") && (module.empty() || muted("mic2")); }, 5));
        ASSERT_TRUE(poll([&] { return fs::exists(recoveryFile()); }, 5));
    }
};

TEST_F(PrivacyGuardE2E, TheGuardHookMutesTheSoundServersSourcesAndRestoresThem) {
    run("pactl set-source-volume mic1 70%");
    startWithHooks(program);
    guardOn();
    EXPECT_NE(run("pactl get-source-volume mic1").find(" 0%"), std::string::npos);

    ASSERT_TRUE(Program::sendHook("guard"));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("guardActive", true); }));
    EXPECT_TRUE(poll([] { return !muted("mic1"); }, 5));
    EXPECT_TRUE(poll([&] { return !fs::exists(recoveryFile()); }, 5));
    EXPECT_NE(run("pactl get-source-volume mic1").find("70%"), std::string::npos);
    EXPECT_EQ(program.countLog("Privacy Guard on"), 1);
    EXPECT_EQ(program.countLog("Privacy Guard off"), 1);
}

TEST_F(PrivacyGuardE2E, AKilledRunLeavesTheFileAndTheNextStartRestoresBothSources) {
    addSecondSource();
    startWithHooks(program);
    guardOn();
    ASSERT_EQ(program.stop(SIGKILL).has_value(), true);
    ASSERT_TRUE(fs::exists(recoveryFile()));
    EXPECT_TRUE(muted("mic1"));
    EXPECT_TRUE(muted("mic2"));

    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    EXPECT_TRUE(program.waitForLog("Restored 2 microphone(s) left muted by a previous run"));
    EXPECT_TRUE(poll([] { return !muted("mic1") && !muted("mic2"); }, 5));
    EXPECT_TRUE(poll([&] { return !fs::exists(recoveryFile()); }, 5));
}

TEST_F(PrivacyGuardE2E, TerminationWhileOnRestoresBeforeTheExit) {
    startWithHooks(program);
    guardOn();
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_FALSE(muted("mic1"));
    EXPECT_FALSE(fs::exists(recoveryFile()));
    EXPECT_EQ(program.countLog("Privacy Guard off"), 1);
}

} // namespace
} // namespace pelmix::e2e
