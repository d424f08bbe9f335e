/*
 * Drives an input monitor with a fake event source and a hand-set clock, so times and access
 * rights are exact. Events reach the monitor either directly through record or from the source
 * once start has installed it, and queries then return the times of chosen kinds within a range.
 * Where the tap is absent, or is present without access to keys, the answers draw on the source's
 * last-input times instead, unless that fallback is switched off. The tests cover throttling,
 * expiry, query order, the fallback and what happens when the monitor goes away.
 */
#include "engine/input/InputMonitor.h"

#include "fakes/CaptureLogSink.h"
#include "fakes/FakeInputSource.h"
#include "fakes/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmix {
namespace {

using Kind = InputMonitor::Kind;
using Type = InputEventType;

class InputMonitorTest : public ::testing::Test {
protected:
    // The monitor works on this source and clock, so they are declared before it: members are
    // destroyed in reverse order, and the monitor still has to unregister from a living source.
    test::FakeInputSource source;
    test::ManualClock clock{100.0};
    InputMonitor monitor{source, clock};
};

TEST(InputMonitorKind, RawValuesAreExactlyTheFourNames) {
    for (Kind kind : {Kind::key, Kind::click, Kind::scroll, Kind::move})
        EXPECT_EQ(InputMonitor::kind(InputMonitor::rawValue(kind)), kind);
    EXPECT_EQ(InputMonitor::rawValue(Kind::scroll), "scroll");
    // Matching is exact: a capital letter, a plural, an empty text or a leading space gives no
    // kind.
    for (const char* text : {"Key", "keys", "", "moved", " click"})
        EXPECT_FALSE(InputMonitor::kind(text).has_value()) << text;
}

TEST_F(InputMonitorTest, ThrottlesMovesButNeverOtherKinds) {
    // The gap is measured from the last recorded move. The move at 0.010 is dropped and does not
    // restart the wait, so 0.025 passes, being 0.025 s after 0.000; 0.030 is then only 0.005 s
    // after that one. The clicks neither wait nor affect the moves.
    monitor.record(Kind::move, 0.000);
    monitor.record(Kind::move, 0.010);
    monitor.record(Kind::click, 0.010);
    monitor.record(Kind::move, 0.025);
    monitor.record(Kind::move, 0.030);
    monitor.record(Kind::move, 0.015); // out of order, but within 0.02 s of the last recorded move
    monitor.record(Kind::click, 0.011);
    const std::vector<InputMonitor::Event> expected{
        {Kind::move, 0.000}, {Kind::click, 0.010}, {Kind::move, 0.025}, {Kind::click, 0.011}};
    EXPECT_EQ(monitor.events(), expected);
}

TEST_F(InputMonitorTest, AMoveExactly002SecondsAfterTheLastIsRecorded) {
    struct Case {
        double second;
        std::vector<double> recorded;
    };
    // The distance counts in both directions and the limit itself passes: 0.02 and -0.02 are
    // recorded, while the next double nearer to zero on either side is dropped.
    const std::vector<Case> cases{
        {0.02, {0, 0.02}},
        {std::nextafter(0.02, 0.0), {0}},
        {-0.02, {0, -0.02}},
        {std::nextafter(-0.02, 0.0), {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        InputMonitor fresh(source, clock);
        // This monitor is never started, so it has no tap. With the fallback off, times answers
        // from the recorded events alone.
        fresh.setAllowsSystemFallback(false);
        fresh.record(Kind::move, 0);
        fresh.record(Kind::move, c.second);
        EXPECT_EQ(fresh.times({Kind::move}, -1, 1), c.recorded);
    }
}

TEST_F(InputMonitorTest, KeepsFiveSecondsBeforeTheNewestEvent) {
    struct Case {
        std::vector<double> recorded;
        std::vector<double> kept;
    };
    // The limit is the newest time minus 5 s. With 6.5 it is 1.5, so 0 and 1 go. With 6.0 it is
    // 1.0, but the event stored first is 2, so 0.5 stays behind it. With 7.1 it is 2.1, so 2 has
    // expired and the scan removes 0.5 as well.
    const std::vector<Case> cases{
        {{0, 1, 2, 6.5}, {2, 6.5}},
        {{0, 5}, {0, 5}},               // exactly 5 s old is not yet expired
        {{2, 0.5, 6.0}, {2, 0.5, 6.0}}, // the oldest stored event has not expired, so nothing is scanned
        {{2, 0.5, 7.1}, {7.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.recorded));
        InputMonitor fresh(source, clock);
        fresh.setAllowsSystemFallback(false);
        for (double t : c.recorded)
            fresh.record(Kind::key, t);
        // The range is far wider than the recorded times, so a missing time was dropped from
        // storage and not cut off by the query.
        EXPECT_EQ(fresh.times({Kind::key}, -100, 100), c.kept);
    }
}

TEST_F(InputMonitorTest, AnswersAClosedRangeInRecordingOrder) {
    monitor.start();
    for (auto [kind, t] : std::vector<std::pair<Kind, double>>{{Kind::key, 9.999},
                                                               {Kind::key, 10.0},
                                                               {Kind::scroll, 10.05},
                                                               {Kind::key, 10.2},
                                                               {Kind::click, 10.1},
                                                               {Kind::key, 10.3},
                                                               {Kind::key, 10.301}})
        monitor.record(kind, t);
    // Both ends of the range belong to it: 10.0 and 10.3 are returned, 9.999 and 10.301 are not.
    EXPECT_EQ(monitor.times({Kind::key}, 10.0, 10.3), (std::vector<double>{10.0, 10.2, 10.3}));
    // The click at 10.1 was recorded after the key at 10.2 and stays after it, so callers must not
    // expect sorted times.
    EXPECT_EQ(monitor.times({Kind::key, Kind::click}, 10.0, 10.3), (std::vector<double>{10.0, 10.2, 10.1, 10.3}));
    EXPECT_TRUE(monitor.times({Kind::move}, 0, 20).empty());
    // A range whose start lies after its end gives no times.
    EXPECT_TRUE(monitor.times({Kind::key}, 10.31, 10.2).empty());
}

TEST_F(InputMonitorTest, SourceEventsBecomeKindsAtTheirTimes) {
    monitor.start();
    struct Case {
        Type type;
        Kind kind;
    };
    // A press and its release both count as the same kind, so one keystroke or click leaves two
    // events.
    const std::vector<Case> cases{{Type::keyPress, Kind::key},      {Type::keyRelease, Kind::key},
                                  {Type::buttonPress, Kind::click}, {Type::buttonRelease, Kind::click},
                                  {Type::scroll, Kind::scroll},     {Type::motion, Kind::move}};
    double t = 50.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(InputMonitor::rawValue(c.kind));
        t += 0.5;
        source.emit(c.type, t);
        ASSERT_FALSE(monitor.events().empty());
        EXPECT_EQ(monitor.events().back(), (InputMonitor::Event{c.kind, t}));
    }
    // An event without a time is stamped with the clock on arrival.
    source.emit(Type::buttonRelease, 0);
    EXPECT_EQ(monitor.events().back(), (InputMonitor::Event{Kind::click, clock.now()}));
}

TEST_F(InputMonitorTest, StartReportsMissingAccess) {
    struct Case {
        const char* name;
        bool installable;
        bool granted;
        std::vector<std::string> messages;
        bool precise;
        int requests;
    };
    // Access is requested only when the tap could be installed but access is missing. That case
    // still counts as precise, because the tap sees the other kinds; only a missing tap makes the
    // monitor imprecise.
    const std::vector<Case> cases{
        {"no tap", false, true, {"No event tap: tap filtering uses the system's last-input times"}, false, 0},
        {"no access",
         true,
         false,
         {"Input Monitoring not granted: keystrokes come from the system's last-key time"},
         true,
         1},
        {"granted", true, true, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the messages of one start out of the next comparison.
        test::ScopedLogCapture capture;
        test::FakeInputSource fresh(c.installable, c.granted);
        InputMonitor m(fresh, clock);
        m.start();
        EXPECT_EQ(capture->messages("app"), c.messages);
        // The total over all entries must match too, so a message logged under a name other than
        // "app" fails the case.
        EXPECT_EQ(capture->entries().size(), c.messages.size());
        for (const LogEntry& e : capture->entries())
            EXPECT_EQ(e.level, LogLevel::Default) << e.message;
        EXPECT_EQ(m.isPrecise(), c.precise);
        EXPECT_EQ(fresh.accessRequests, c.requests);
        // The source is asked for all six types in every case, even where the installation fails.
        EXPECT_EQ(fresh.installedTypes, (std::vector<Type>{Type::keyPress, Type::keyRelease, Type::buttonPress,
                                                           Type::buttonRelease, Type::scroll, Type::motion}));
    }
}

TEST_F(InputMonitorTest, FallsBackOnLastInputTimesWhereTheTapCannotSee) {
    const double now = clock.now();
    // Seconds since the last event of each type; the release of a button lies outside the asked range.
    const std::map<Type, double> since{{Type::keyPress, 0.5},    {Type::keyRelease, 0.4}, {Type::buttonPress, 0.2},
                                       {Type::buttonRelease, 9}, {Type::scroll, 0.1},     {Type::motion, 0.05}};
    // An expected time is now minus the seconds since that type's last event: with the clock at
    // 100, a key press 0.5 s ago gives 99.5. The button release gives 91, before the range from 99
    // to 100, so a click answered by the system yields one time and a key two.
    struct Case {
        const char* name;
        bool installable;
        bool granted;
        bool allowsFallback;
        std::set<Kind> kinds;
        std::vector<double> expected;
    };
    // Without access only keys are taken from the system. Clicks still come from the tap, so the
    // button press 0.2 s ago does not appear there. The system's times follow the recorded ones
    // and are not merged by time.
    const std::vector<Case> cases{
        {"no tap: one time per type of the kind", false, true, true, {Kind::click}, {now - 0.2}},
        {"no tap: every kind, in kind order",
         false,
         true,
         true,
         {Kind::move, Kind::scroll, Kind::click, Kind::key},
         {now - 0.5, now - 0.4, now - 0.2, now - 0.1, now - 0.05}},
        {"no tap, fallback not allowed", false, true, false, {Kind::key, Kind::click}, {}},
        {"tap without access: recorded, then keys from the system",
         true,
         false,
         true,
         {Kind::key, Kind::click},
         {now - 0.3, now - 0.25, now - 0.5, now - 0.4}},
        {"tap without access, no key asked", true, false, true, {Kind::click}, {now - 0.25}},
        {"tap with access: recorded only", true, true, true, {Kind::key, Kind::click}, {now - 0.3, now - 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedLogCapture quiet;
        test::FakeInputSource fresh(c.installable, c.granted);
        fresh.secondsSince = since;
        InputMonitor m(fresh, clock);
        m.setAllowsSystemFallback(c.allowsFallback);
        m.start();
        fresh.emit(Type::keyPress, now - 0.3); // recorded only when the tap is installed
        fresh.emit(Type::buttonRelease, now - 0.25);
        EXPECT_EQ(m.times(c.kinds, now - 1.0, now), c.expected);
        if (c.installable && c.granted) {
            // With a tap and access the system's idle times are not even asked for, rather than
            // asked for and discarded.
            EXPECT_EQ(fresh.idleQueries, 0);
        }
    }
}

// The system's one idle time for all input may have been any kind: a kind answered from it is not told apart.
TEST_F(InputMonitorTest, KindsAnsweredFromOneIdleTimeForAllInputAreNotToldApart) {
    struct Case {
        const char* name;
        bool installable;
        bool granted;
        bool shared;
        bool allowsFallback;
        std::set<Kind> told;
    };
    const std::set<Kind> all{Kind::key, Kind::click, Kind::scroll, Kind::move};
    // What matters is whether a kind's answer would come from the shared idle time. Without access
    // that is true of keys alone, without a stream of every kind. With the fallback off no answer
    // uses the idle time, so all kinds stay distinct.
    const std::vector<Case> cases{
        {"a stream with access", true, true, true, true, all},
        {"a stream without access: keys from the one idle time",
         true,
         false,
         true,
         true,
         {Kind::click, Kind::scroll, Kind::move}},
        {"no stream, one idle time", false, true, true, true, {}},
        {"no stream, a time per type", false, true, false, true, all},
        {"no stream, fallback not allowed", false, true, true, false, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedLogCapture quiet;
        test::FakeInputSource fresh(c.installable, c.granted);
        fresh.sharedIdleTime = c.shared;
        InputMonitor m(fresh, clock);
        m.setAllowsSystemFallback(c.allowsFallback);
        m.start();
        std::set<Kind> told;
        for (Kind kind : all)
            if (m.tellsApart(kind))
                told.insert(kind);
        EXPECT_EQ(told, c.told);
    }
}

TEST_F(InputMonitorTest, AccessGrantedLaterEndsTheKeyFallbackAtTheNextQuery) {
    test::ScopedLogCapture quiet;
    source.granted = false;
    // Only the key press has a last time, so the query returns a single value, 99.9.
    source.secondsSince = {{Type::keyPress, 0.1}};
    monitor.start();
    EXPECT_EQ(monitor.times({Kind::key}, 0, clock.now()), std::vector<double>{clock.now() - 0.1});
    // The monitor is not started again: the next query notices the access by itself. It then
    // returns nothing, because no key event was recorded.
    source.granted = true;
    EXPECT_TRUE(monitor.times({Kind::key}, 0, clock.now()).empty());
}

TEST_F(InputMonitorTest, UnregistersFromTheSourceWhenDestroyed) {
    test::FakeInputSource own;
    {
        // The inner scope ends the monitor's life while its source lives on, so the source can be
        // examined afterwards.
        InputMonitor m(own, clock);
        m.start();
        ASSERT_TRUE(own.isInstalled());
    }
    EXPECT_FALSE(own.isInstalled());
    // Destruction unregisters exactly once.
    EXPECT_EQ(own.uninstallCount, 1);
    own.emit(Type::keyPress, 1.0); // reaches no destroyed monitor
}

} // namespace
} // namespace pelmix
