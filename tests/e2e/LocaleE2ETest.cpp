/*
 * Runs the whole program under a locale whose decimal separator is a comma and checks that a tap's
 * strength still reads 1.4, with a point, in both the status and the log. The test generates the
 * locale beside the data directory and stores a dataset holding one very soft noise tap before the
 * start, then asks for a tap of that label through a hook.
 */
#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace pelmix::e2e {
namespace {

// A German locale, generated into `folder` (the machine may have none installed); false when localedef failed.
bool makeCommaLocale(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The single quotes keep a path with spaces one shell word; with stderr discarded, a failure
    // shows only as the false result.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(folder / "de_DE.UTF-8");
}

TEST(LocaleE2E, UnderADecimalCommaLocaleTextsKeepTheDecimalPoint) {
    Program program;
    const auto locales = program.dataDir().parent_path() / "locales";
    ASSERT_TRUE(makeCommaLocale(locales));
    Dataset dataset = synthetic::dataset(Grid{2, 2}, 8, 0);
    // A copy keeps the recorded signals of a real sample; only id, label and peak differ, and the
    // peak of 1.4 is the number both messages must show.
    TapSample soft = dataset.samples.front();
    soft.id = 100;
    soft.label = std::string(noiseLabel);
    soft.peakG = 1.4;
    dataset.samples.push_back(soft);
    Store(program.dataDir()).save(dataset);

    ASSERT_TRUE(program.start(
        {.arguments = {"--test-hooks"},
         .scene = restingScene(60),
         .environment = {{"LOCPATH", locales.string()}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 30));
    // The bus delivers to a listener only a moment after it connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Program::sendHook("tap", std::string(noiseLabel)));
    const auto status = program.waitForStatus([](const Json& s) { return s.contains("last"); });
    ASSERT_TRUE(status && status->contains("last"));
    EXPECT_EQ((*status)["last"]["detail"], "Too soft (1.4 °/s). Tap a little crisper");
    EXPECT_TRUE(program.waitForLog(": 1.4 °/s, rejected"));
    EXPECT_EQ(program.countLog("1,4"), 0);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

} // namespace
} // namespace pelmix::e2e
