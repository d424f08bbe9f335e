// The tap gate under a Wayland compositor, with the whole program: typing into a native window right before a tap
// holds it back (the compositor's idle time), and the program's own keys do not.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace pelmix::e2e {
namespace {

std::string session() {
    const char* name = std::getenv("PELMIX_SESSION");
    return name ? name : "";
}

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class TapGateWayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (session() != "sway" && session() != "kwin" && session() != "mutter")
            GTEST_SKIP() << "needs a Wayland test desktop (PELMIX_SESSION=sway|kwin|mutter)";
    }
    void TearDown() override {
        program_.stop(SIGKILL);
        for (pid_t pid : helpers_)
            ::kill(pid, SIGTERM);
    }

    void start(const std::string& config = {}) {
        Store(program_.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
        if (!config.empty())
            test::writeText(program_.dataDir() / "config.json", config);
        ASSERT_TRUE(program_.start(
            {.arguments = {"--test-hooks"}, .scene = restingScene(90), .environment = {{"QT_QPA_PLATFORM", ""}}}));
        ASSERT_TRUE(program_.waitForLog("Test hooks enabled", 60)) << program_.logText();
        ASSERT_TRUE(program_.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60));
        ASSERT_TRUE(program_.waitForHooks());
    }

    // A status written after every command sent so far was handled (they are handled in order).
    Json settledStatus() {
        static int marker = 0;
        const std::string name = "marker" + std::to_string(++marker);
        EXPECT_TRUE(Program::sendHook(name));
        EXPECT_TRUE(program_.waitForLog("Unknown test command " + name));
        const double after = wallNow();
        auto status = program_.waitForStatus([&](const Json& s) { return s.value("time", 0.0) > after; });
        EXPECT_TRUE(status);
        return status.value_or(Json::object());
    }

    // A native window that has the keyboard focus, to type into; false where the desktop cannot do it here.
    bool nativeWindowWithFocus() {
        if (session() != "sway")
            return false;
        const std::string line = "(exec wev) >/dev/null 2>&1 & echo $!";
        helpers_.push_back(static_cast<pid_t>(std::atoi(run(line).c_str())));
        return poll(
            [] {
                return trimmed(run("swaymsg -t get_tree | python3 -c \"import json,sys\n"
                                   "def walk(n):\n"
                                   "  if n.get('app_id')=='wev' and n.get('focused'): print('focused')\n"
                                   "  [walk(c) for c in n.get('nodes',[])+n.get('floating_nodes',[])]\n"
                                   "walk(json.load(sys.stdin))\"")) == "focused";
            },
            30);
    }

    Program program_;
    std::vector<pid_t> helpers_;
};

// sway: a key typed into a native window (wev) with wtype. KWin and mutter take no wtype keys: the user's input as
// each counts it (KWin's user activity, a key through mutter's RemoteDesktop).
TEST_F(TapGateWayland, TypingInANativeWindowRightUpToATapHoldsItBack) {
    std::string input = test::kUserInput; // a build path: no quoting needed
    std::string typing = input + " --repeat";
    if (session() == "sway") {
        ASSERT_TRUE(nativeWindowWithFocus()) << "wev never came up";
        input = "wtype q";
        typing = "sh -c 'while :; do wtype q; done'";
    }
    start();
    EXPECT_TRUE(program_.waitForLog("through the compositor's idle time", 5)) << program_.logText();
    // A tap on its own acts: the idle time alone holds nothing back.
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    ASSERT_EQ(settledStatus()["last"]["outcome"], "acted");

    // The tap comes while the typing goes on: how long the tap command takes to arrive varies with the machine's
    // load, so the keys keep coming until it was handled. One more key on its own first: the desktop takes them,
    // and the repeating ones are under way by the time it is in.
    helpers_.push_back(static_cast<pid_t>(std::atoi(run("(exec " + typing + ") >/dev/null 2>&1 & echo $!").c_str())));
    ASSERT_EQ(std::system(input.c_str()), 0) << "the desktop took no input";
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    const Json status = settledStatus();
    ASSERT_EQ(status["taps"], 2);
    EXPECT_EQ(status["last"]["outcome"], "ignored") << status["last"].dump();
    // One idle time for every kind of input: it may have been any kind, so the gate names none.
    EXPECT_EQ(status["last"]["detail"], "Ignored: input") << status["last"].dump();
    EXPECT_EQ(program_.countLog(" the tap]"), 1) << program_.logText();
}

// Keys the program sends itself restart the compositor's idle time too; the gate passes over them, so a second tap
// on a key zone right after the first (its key's echo comes back meanwhile) acts as well.
TEST_F(TapGateWayland, TheProgramsOwnKeysHoldNoTapBack) {
    start(R"({"actions": {"z0": {"kind": "volumeUp"}, "z1": {"kind": "mute"},
              "z2": {"kind": "none"}, "z3": {"kind": "volumeDown"}}})");
    int taps = 0;
    for (const char* zone : {"z0", "z3", "z1"}) {
        SCOPED_TRACE(zone);
        ASSERT_TRUE(Program::sendHook("tap", zone));
        ASSERT_TRUE(Program::sendHook("tap", zone));
        const Json status = settledStatus();
        ASSERT_EQ(status["taps"], taps += 2);
        for (int i : {1, 0}) {
            const Json& tap = status["recent"][i];
            if (tap["detail"] == "Pelmix needs Accessibility permission to do this.")
                GTEST_SKIP() << "this build sends no keys in this session";
            EXPECT_EQ(tap["outcome"], "acted") << tap.dump();
        }
    }
    EXPECT_EQ(program_.countLog("Ignored: "), 0) << program_.logText();
}

} // namespace
} // namespace pelmix::e2e
