// The settings window of the real program on the headless desktop: the "settings" test hook and "--settings" show
// one window titled "Pelmix" at its size, and a second request brings back the same window.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelmix::e2e {
namespace {

std::string size(const std::string& id) {
    const std::string shell = run("xdotool getwindowgeometry --shell " + id);
    auto value = [&](const std::string& key) {
        const auto at = shell.find(key + "=");
        return at == std::string::npos ? std::string()
                                       : shell.substr(at + key.size() + 1, shell.find('\n', at) - at - key.size() - 1);
    };
    return value("WIDTH") + "x" + value("HEIGHT");
}

class SettingsWindowE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // With recorded taps the window does not open by itself at start.
        Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    }
    Program::Options options(std::vector<std::string> arguments) {
        // The program's own user defaults, not the desktop's.
        return {.arguments = std::move(arguments),
                .scene = restingScene(60),
                .environment = {{"XDG_CONFIG_HOME", (program.dataDir().parent_path() / "config").string()}}};
    }
    Program program;
};

TEST_F(SettingsWindowE2E, TheSettingsHookOpensOneWindowAndASecondKeepsIt) {
    ASSERT_TRUE(program.start(options({"--test-hooks"})));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
    ASSERT_TRUE(program.waitForHooks());
    // The headless desktop has no tray, so the program opens its settings window at start (and says why); the
    // hook then brings that same window forward.
    EXPECT_TRUE(program.waitForLog("No system tray: open Pelmix's settings to use it"));

    ASSERT_TRUE(Program::sendHook("settings"));
    const auto first = waitForWindows("Pelmix", 1, 10);
    ASSERT_EQ(first.size(), 1u) << "no settings window";
    EXPECT_EQ(size(first[0]), "980x700");

    ASSERT_TRUE(Program::sendHook("settings"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(windowsTitled("Pelmix"), first) << "the same window, and only one";
}

TEST_F(SettingsWindowE2E, TheSettingsSwitchOpensTheWindowAtStart) {
    ASSERT_TRUE(program.start(options({"--settings"})));
    ASSERT_TRUE(program.waitForLog("Pelmix starting", 30));
    const auto shown = waitForWindows("Pelmix", 1, 20);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(size(shown[0]), "980x700");
}

} // namespace
} // namespace pelmix::e2e
