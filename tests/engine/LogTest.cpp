/*
 * Checks how log messages are formatted, how entries are labelled, and how clock ticks become
 * seconds. Formatting is tested directly through a table of cases, while the category test logs
 * through the real entry points and reads the entries back from a capturing sink. The clock test
 * compares fixed timebases first, then live readings.
 */
#include "engine/Log.h"
#include "engine/sensor/MachClock.h"
#include "fakes/CaptureLogSink.h"
#include "pelmix/Deployment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelmix {
namespace {

TEST(LogFormat, FillsPlaceholdersInOrder) {
    struct Case {
        std::string format;
        std::vector<LogArg> args;
        std::string expected;
    };
    // Each placeholder takes the next argument, while %% takes none and prints one percent sign:
    // 12 and -3 give "12 taps, -3%". A placeholder with no argument left stays as written, and so
    // does a lone percent sign. Quoting covers the Unicode line breaks too, but other non-ASCII
    // text and a backslash already in the text pass unchanged.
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
        // Control characters in texts are quoted, so one message is one line.
        {"Could not run shortcut %{public}s: %{public}s",
         {std::string("Back\nup"), std::string("a Shortcut name cannot hold a line break")},
         "Could not run shortcut Back\\nup: a Shortcut name cannot hold a line break"},
        {"%{public}s", {std::string("a\tb\r\x1B[2J\x7F\x01")}, "a\\tb\\r\\x1B[2J\\x7F\\x01"},
        {"%{public}s", {std::string("x\xE2\x80\xA8y\xE2\x80\xA9z\xC2\x85")}, "x\\u2028y\\u2029z\\u0085"},
        {"%{public}s", {std::string("Caf\xC3\xA9 \xE2\x80\x94 \\n")}, "Caf\xC3\xA9 \xE2\x80\x94 \\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatLogMessage(c.format, c.args), c.expected);
    }
}

TEST(Log, ThreeCategoriesShareOneSubsystem) {
    // Has to exist before the first log call, or the entries would miss it.
    test::ScopedLogCapture capture;
    Log::app().notice("start %{public}s", "x");
    Log::sensor().error("bad %ld", 3);
    Log::action().notice("done");
    auto entries = capture->entries();
    // Stops the test here on a wrong count, as the indexing below needs three entries.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].category, "app");
    EXPECT_EQ(entries[1].category, "sensor");
    EXPECT_EQ(entries[1].level, LogLevel::Error);
    EXPECT_EQ(entries[1].message, "bad 3");
    EXPECT_EQ(entries[2].category, "action");
    // The application identifier's first two dot-separated components.
    const std::string subsystem = entries[0].subsystem;
    EXPECT_EQ(std::count(subsystem.begin(), subsystem.end(), '.'), 1);
    // The added dot makes the match end at a whole component: "org.pel" would not pass for
    // "org.pelmix.Pelmix".
    EXPECT_TRUE(std::string(deployment::kBundleID).starts_with(subsystem + ".")) << subsystem;
    for (const auto& e : entries)
        EXPECT_EQ(e.subsystem, subsystem);
    // Further components are dropped, and an identifier without a dot comes back whole.
    for (const auto& [id, prefix] : std::vector<std::pair<std::string, std::string>>{
             {"org.pelmix.Pelmix", "org.pelmix"}, {"com.example.app.extra", "com.example"}, {"single", "single"}})
        EXPECT_EQ(Log::subsystemOf(id), prefix) << id;
}

TEST(MachClock, TickConversionAndMonotonicity) {
    // Linux's monotonic clock counts nanoseconds: a 1/1 timebase, 2 500 000 000 ticks read 2.5 s.
    EXPECT_EQ(MachClock::tick(), 1e-9);
    EXPECT_EQ(2500000000.0 * MachClock::tick(), 2.5);
    EXPECT_EQ(MachClock::tickFor(1, 1), 1e-9);
    // A 125/3 timebase: 41.67 ns a tick.
    EXPECT_EQ(MachClock::tickFor(125, 3), 4.166666666666666e-08);
    // The tick reading is taken between two readings in seconds, so both paths must share one
    // clock and scale. Equality is allowed because neighbouring readings may coincide.
    const double before = MachClock::now();
    const double stamped = static_cast<double>(MachClock::ticks()) * MachClock::tick();
    const double after = MachClock::now();
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
}

} // namespace
} // namespace pelmix
