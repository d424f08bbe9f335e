#include "engine/Log.h"
#include "engine/sensor/MachClock.h"
#include "fakes/CaptureLogSink.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(LogFormat, FillsPlaceholdersInOrder) {
    struct Case {
        std::string format;
        std::vector<LogArg> args;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Unreadable %{public}s moved to %{public}s",
         {std::string("a.json"), std::string("b.json")},
         "Unreadable a.json moved to b.json"},
        {"%ld taps, %ld%%", {std::int64_t{12}, std::int64_t{-3}}, "12 taps, -3%"},
        {"Shortcut %{public}s failed (%d): %{public}s",
         {std::string("Backup"), std::int64_t{1}, std::string("no disk")},
         "Shortcut Backup failed (1): no disk"},
        {"%{public}s", {std::string("only")}, "only"},
        {"missing %{public}s", {}, "missing %{public}s"},
        {"plain 50% text", {}, "plain 50% text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatLogMessage(c.format, c.args), c.expected);
    }
}

TEST(Log, ThreeCategoriesShareOneSubsystem) {
    test::ScopedLogCapture capture;
    Log::app().notice("start %{public}s", "x");
    Log::sensor().error("bad %ld", 3);
    Log::action().notice("done");
    auto entries = capture->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].category, "app");
    EXPECT_EQ(entries[1].category, "sensor");
    EXPECT_EQ(entries[1].level, LogLevel::Error);
    EXPECT_EQ(entries[1].message, "bad 3");
    EXPECT_EQ(entries[2].category, "action");
    for (const auto& e : entries)
        EXPECT_EQ(e.subsystem, Log::subsystem());
    EXPECT_EQ(Log::subsystemOf("org.pelmix.Pelmix"), "org.pelmix");
    EXPECT_EQ(Log::subsystemOf("single"), "single");
}

TEST(MachClock, TickConversionAndMonotonicity) {
    EXPECT_DOUBLE_EQ(2500000000.0 * MachClock::tickFor(1, 1), 2.5);
    EXPECT_DOUBLE_EQ(MachClock::tickFor(125, 3), 125.0 / 3.0 / 1e9);
    const double before = MachClock::now();
    const double stamped = static_cast<double>(MachClock::ticks()) * MachClock::tick();
    const double after = MachClock::now();
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
}

} // namespace
} // namespace pelmix
