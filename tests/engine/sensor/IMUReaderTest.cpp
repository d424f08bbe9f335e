/*
 * Drives IMUReader through device matching, decoding, delivery, stall recovery and lid polling,
 * using a scripted HID host and a manual clock instead of hardware and real time. A test sets up
 * services, reports or feature answers on the host, calls ReaderRig::run to start the reader and
 * advance to a given time, then checks what was opened, delivered and logged. Further steps go
 * through host->runUntil, with the script changed in between. Samples arrive on the reader's own
 * thread, so the rig guards them with a mutex.
 */
#include "engine/sensor/IMUReader.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeHidHost.h"
#include "fakes/ManualClock.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdexcept>

namespace pelmix {
namespace {

using test::FakeHidHost;

// The values are name, usage page, usage and report size. Usage 3 or 9 on page 0xFF00 tells the
// accelerometer from the gyro, and both need 22-byte reports to qualify; the lid is matched
// without a size.
const hid::Service kAccel{"accel", 0xFF00, 3, 22};
const hid::Service kGyro{"gyro", 0xFF00, 9, 22};
const hid::Service kLid{"lid", 0x20, 0x8A, std::nullopt};

// Builds a report with three little-endian 32-bit values at bytes 6, 10 and 14, so 65536 for x
// puts 00 00 01 00 in bytes 6 to 9. The 0xEE filler would show up in the result if the decoder
// read from a wrong offset. Sizes other than 22 make reports the reader has to drop, and the
// bounds check keeps short ones from being overrun.
std::vector<std::uint8_t> report(std::int32_t x, std::int32_t y, std::int32_t z, std::size_t size = 22) {
    std::vector<std::uint8_t> r(size, 0xEE);
    const std::int32_t values[] = {x, y, z};
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 4; ++b)
            if (6 + 4 * c + b < static_cast<int>(size))
                r[6 + 4 * c + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[c]) >> (8 * b));
    return r;
}

struct Received {
    IMUReader::Kind kind;
    double time;
    Vec3 value;
};

// A reader on a scripted host and a manual clock that starts at 1000 s.
struct ReaderRig {
    test::ManualClock clock{1000.0};
    // Points into the host that the reader owns, so it is valid only while the reader exists. It
    // is taken before the unique_ptr is moved away.
    FakeHidHost* host = nullptr;
    std::unique_ptr<IMUReader> reader;
    // Guards received, which the reader's thread fills and the test thread reads.
    std::mutex mutex;
    std::vector<Received> received;

    // The bool beside each service says whether opening it succeeds. The services are added before
    // the reader is built, so they are in place for its first matching.
    explicit ReaderRig(const std::vector<std::pair<hid::Service, bool>>& services = {{kAccel, true}, {kGyro, true}}) {
        auto fake = std::make_unique<FakeHidHost>(clock);
        host = fake.get();
        for (const auto& [service, opens] : services)
            host->addService(service, opens);
        reader = std::make_unique<IMUReader>(std::move(fake), clock);
        reader->onSample = [this](IMUReader::Kind kind, double time, const Vec3& value) {
            std::lock_guard lock(mutex);
            received.push_back({kind, time, value});
        };
    }
    // Calls start() each time, so a test uses it once and then advances with host->runUntil. A
    // failed ASSERT here leaves only this function; the calling test carries on.
    void run(double until) {
        reader->start();
        ASSERT_TRUE(host->runUntil(until));
    }
    std::vector<Received> samples() {
        std::lock_guard lock(mutex);
        return received;
    }
};

// Counts messages that contain the fragment, not occurrences, so two hits in one message count as
// one.
long countContaining(const test::CaptureLogSink& log, const std::string& fragment) {
    long n = 0;
    for (const auto& m : log.messages("sensor"))
        n += m.find(fragment) != std::string::npos;
    return n;
}

TEST(IMUReaderDecode, TakesThreeScaledInt32sAndOnly22ByteReports) {
    std::vector<std::uint8_t> r(22, 0xAB);
    // Each value is divided by 65536: 0x00010000 gives 1.0, 0xFFFF0000 is -65536 and gives -1.0,
    // and 0x00008000 is 32768 and gives 0.5.
    const std::uint8_t payload[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00};
    std::copy(std::begin(payload), std::end(payload), r.begin() + 6);
    EXPECT_EQ(IMUReader::decode(r), (Vec3{1.0, -1.0, 0.5}));
    for (std::size_t size : {0u, 21u, 23u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(IMUReader::decode(std::vector<std::uint8_t>(size, 0)));
    }
}

TEST(IMUReaderMatching, OpensTheFirstOfEachKindThatQualifies) {
    // The lid appears in opened but not in scheduled: it is polled, while the motion sensors
    // deliver reports. Having only a lid therefore still counts as a failure.
    struct Case {
        std::string name;
        std::vector<std::pair<hid::Service, bool>> services;
        std::vector<std::string> opened;
        std::set<std::string> scheduled;
        bool fails;
        std::string error = IMUReader::kNoSensorText; // when it fails
    };
    // A service that fails to open does not use up its kind, so the second gyro is tried after the
    // first fails. Once one has opened, later ones of that kind are left alone. If a matching gyro
    // exists but none opens, the error names its node instead of saying that there is no sensor.
    const std::vector<Case> cases{
        {"all three",
         {{kAccel, true}, {kGyro, true}, {kLid, true}},
         {"accel", "gyro", "lid"},
         {"accel", "gyro"},
         false},
        {"accel only", {{kAccel, true}}, {"accel"}, {"accel"}, false},
        {"gyro with 20-byte reports", {{{"g20", 0xFF00, 9, 20}, true}}, {}, {}, true},
        {"two gyros", {{{"g1", 0xFF00, 9, 22}, true}, {{"g2", 0xFF00, 9, 22}, true}}, {"g1"}, {"g1"}, false},
        {"first gyro does not open",
         {{{"g1", 0xFF00, 9, 22}, false}, {{"g2", 0xFF00, 9, 22}, true}},
         {"g2"},
         {"g2"},
         false},
        {"the only gyro does not open",
         {{{"g1", 0xFF00, 9, 22}, false}},
         {},
         {},
         true,
         "The motion sensor is at g1, but this user may not read it (Permission denied)"},
        {"lid only", {{kLid, true}}, {"lid"}, {}, true},
        {"two lids",
         {{kLid, true}, {{"lid2", 0x20, 0x8A, std::nullopt}, true}, {kGyro, true}},
         {"lid", "gyro"},
         {"gyro"},
         false},
        {"no usage page, other usages and pages",
         {{{"none", std::nullopt, 9, 22}, true},
          {{"nousage", 0xFF00, std::nullopt, 22}, true},
          {{"usage5", 0xFF00, 5, 22}, true},
          {{"page20", 0x20, 0x8B, std::nullopt}, true},
          {{"other", 0x01, 3, 22}, true}},
         {},
         {},
         true},
        {"no services", {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedLogCapture log;
        ReaderRig rig(c.services);
        rig.run(1000.01);
        EXPECT_EQ(rig.host->opened(), c.opened);
        EXPECT_EQ(rig.host->scheduled(), c.scheduled);
        EXPECT_EQ(rig.reader->error(), c.fails ? std::optional<std::string>(c.error) : std::nullopt);
        // In the cases that succeed c.error keeps its default, so this also checks that the
        // no-sensor text was not logged.
        EXPECT_EQ(countContaining(*log, c.error), c.fails ? 1 : 0);
        // The driver properties are expected in this order and once per start, even when no
        // service matches.
        const std::vector<std::pair<std::string, std::int64_t>> props{
            {"SensorPropertyReportingState", 1}, {"SensorPropertyPowerState", 1}, {"ReportInterval", 1000}};
        EXPECT_EQ(rig.host->driverProperties(), props);
    }
}

TEST(IMUReaderStream, DeliversReportsOnItsOwnThreadAndDropsOtherSizes) {
    ReaderRig rig;
    std::string threadName;
    // Replaces the rig's sink to record the name of the calling thread as well, which shows that
    // delivery does not happen on the test's thread.
    rig.reader->onSample = [&](IMUReader::Kind kind, double time, const Vec3& value) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        std::lock_guard lock(rig.mutex);
        rig.received.push_back({kind, time, value});
    };
    rig.host->queueReport("gyro", 1000.1, report(65536, -65536, 32768));
    rig.host->queueReport("accel", 1000.2, report(-32768, 0, 65536 * 2));
    // One byte too short and one too long: neither may reach the sink, so two samples remain of
    // the four reports.
    rig.host->queueReport("gyro", 1000.3, report(1, 1, 1, 21));
    rig.host->queueReport("gyro", 1000.4, report(1, 1, 1, 23));
    rig.run(1001);
    const auto got = rig.samples();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, IMUReader::Kind::gyro);
    EXPECT_NEAR(got[0].time, 1000.1, 1e-9);
    EXPECT_EQ(got[0].value, (Vec3{1.0, -1.0, 0.5}));
    EXPECT_EQ(got[1].kind, IMUReader::Kind::accel);
    EXPECT_NEAR(got[1].time, 1000.2, 1e-9);
    EXPECT_EQ(got[1].value, (Vec3{-0.5, 0.0, 2.0}));
    EXPECT_EQ(threadName, "Pelmix.IMU");
}

TEST(IMUReaderStream, StartTwiceStartsOneThread) {
    ReaderRig rig;
    // run() calls start() again. A second thread would open the devices once more and the list
    // below would have four entries.
    rig.reader->start();
    rig.run(1000.2);
    EXPECT_EQ(rig.host->opened(), (std::vector<std::string>{"accel", "gyro"}));
}

TEST(IMUReaderStream, ASinkThatThrowsDoesNotStopTheReader) {
    test::ScopedLogCapture log;
    ReaderRig rig;
    int calls = 0;
    // The exception has to be caught for each report: the second report still arrives, and both
    // failures are logged.
    rig.reader->onSample = [&](IMUReader::Kind, double, const Vec3&) {
        ++calls;
        throw std::runtime_error("sink broke");
    };
    rig.host->queueReport("gyro", 1000.1, report(0, 0, 0));
    rig.host->queueReport("gyro", 1000.5, report(0, 0, 0));
    rig.run(1001);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(countContaining(*log, "sink broke"), 2);
}

TEST(IMUReaderStall, ReopensAtMostEveryFiveSecondsWithTheAgeOfTheData) {
    test::ScopedLogCapture log;
    ReaderRig rig;
    // Data until 1002 s, then nothing: stalled from 1004.5 s, but the first reopen waits for 5 s after the start.
    for (double t = 1000.1; t <= 1002.0; t += 0.1)
        rig.host->queueReport("gyro", t, report(0, 0, 0));
    // Just before the earliest reopen at 1005 s. The data is already older than 2.5 s by then, so
    // only the 5 s spacing holds it back.
    rig.run(1004.98);
    EXPECT_EQ(countContaining(*log, "Reopening"), 0);
    rig.host->runUntil(1005.2);
    // The age counts from the last report, not from the start: 1005 minus 1002 is 3 s.
    EXPECT_EQ(log->messages("sensor"), (std::vector<std::string>{"Reopening motion sensor (no data for 3 s)"}));
    EXPECT_EQ(rig.host->closed(), (std::vector<std::string>{"accel", "gyro"}));
    EXPECT_EQ(rig.host->scheduled(), (std::set<std::string>{"accel", "gyro"}));

    // No second reopen within 5 s of the first, although the data is older than 2.5 s all along.
    rig.host->runUntil(1009.98);
    EXPECT_EQ(countContaining(*log, "Reopening"), 1);
    rig.host->runUntil(1010.2);
    // A reopen does not reset the age of the data, so at 1010 s it reads 8 s, still counted from
    // 1002 s.
    EXPECT_EQ(countContaining(*log, "Reopening motion sensor (no data for 8 s)"), 1);

    // Fresh data after the reopen keeps the reader from reopening again.
    for (double t = 1010.3; t <= 1020.0; t += 0.1)
        rig.host->queueReport("accel", t, report(0, 0, 0));
    rig.host->runUntil(1020.0);
    EXPECT_EQ(countContaining(*log, "Reopening"), 2);
    EXPECT_EQ(rig.reader->error(), std::nullopt);
}

TEST(IMUReaderStall, ReportsCountAsDataWithoutASink) {
    test::ScopedLogCapture log;
    ReaderRig rig;
    rig.reader->onSample = nullptr;
    // Either sensor counts as data. The gyro is silent for the last 6 s, but the accelerometer's
    // reports keep the reader from reopening.
    for (double t = 1000.1; t <= 1012.0; t += 0.1)
        rig.host->queueReport(t < 1006 ? "gyro" : "accel", t, report(0, 0, 0));
    rig.run(1012.0);
    EXPECT_EQ(countContaining(*log, "Reopening"), 0);
    EXPECT_TRUE(rig.host->closed().empty());
}

TEST(IMUReaderStall, ReportsOfOtherSizesAreNoData) {
    test::ScopedLogCapture log;
    ReaderRig rig;
    // Reports come every 0.1 s yet all have a wrong size, so the age runs from the start and
    // reaches 5 s at 1005 s. Were they counted as data, a sensor sending nothing usable would
    // never be reopened.
    for (double t = 1000.1; t <= 1005.5; t += 0.1)
        rig.host->queueReport("gyro", t, report(0, 0, 0, t < 1003 ? 21 : 23));
    rig.run(1005.2);
    EXPECT_EQ(countContaining(*log, "Reopening motion sensor (no data for 5 s)"), 1);
    EXPECT_TRUE(rig.samples().empty());
}

TEST(IMUReaderOpen, ASensorThatMayNotBeReadNamesItsNodeAndLogsTheAccessRuleOnce) {
    struct Case {
        std::string name;
        hid::OpenFailure failure;
        std::string error;
        std::string advice; // empty: no advice is logged
    };
    // The host supplies the rule text and its path; the reader only puts them into the advice.
    // Without them the error still appears, but no advice follows.
    const std::string rule = R"(SUBSYSTEM=="hidraw", KERNELS=="0018:05AC:8104.*", TAG+="uaccess")";
    const std::vector<Case> cases{
        {"denied, with a rule",
         {"Permission denied", true, rule, "/etc/udev/rules.d/70-pelmix.rules"},
         "The motion sensor is at /dev/hidraw3, but this user may not read it (Permission denied)",
         "put this line in /etc/udev/rules.d/70-pelmix.rules and run \"udevadm control --reload && udevadm trigger\" "
         "as root: " +
             rule},
        {"denied, no ids",
         {"Permission denied", true, {}, {}},
         "The motion sensor is at /dev/hidraw3, but this user may not read it (Permission denied)",
         {}},
        {"busy",
         {"Device or resource busy", false, {}, {}},
         "The motion sensor is at /dev/hidraw3, but it could not be opened (Device or resource busy)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedLogCapture log;
        // The lid opens here, which must not hide the gyro's failure.
        ReaderRig rig({{{"/dev/hidraw3", 0xFF00, 9, 22}, false}, {kLid, true}});
        rig.host->setOpenFailure(c.failure);
        rig.run(1010.2); // one reopen at 5 s, another at 10 s
        EXPECT_EQ(rig.reader->error(), c.error);
        // Three attempts fail in the same way, at the start and at the two reopens, but the error
        // and the advice are logged once.
        EXPECT_EQ(countContaining(*log, c.error), 1);
        EXPECT_EQ(countContaining(*log, "udev"), c.advice.empty() ? 0 : 1);
        if (!c.advice.empty()) {
            EXPECT_EQ(countContaining(*log, c.advice), 1);
        }
    }
}

TEST(IMUReaderStall, AFailedOpenKeepsTheLoopRunningAndAReopenClearsTheError) {
    test::ScopedLogCapture log;
    ReaderRig rig(std::vector<std::pair<hid::Service, bool>>{});
    rig.run(1004.9);
    EXPECT_EQ(rig.reader->error(), IMUReader::kNoSensorText);
    rig.host->runUntil(1005.2);
    // With no report ever received, the age counts from the start of the reader.
    EXPECT_EQ(countContaining(*log, "no data for 5 s"), 1);
    // Added after the reopen at 1005 s, so the next one at 1010 s is the first to find it. That
    // success clears the error.
    rig.host->addService(kGyro);
    rig.host->runUntil(1010.2);
    EXPECT_EQ(countContaining(*log, "no data for 10 s"), 1);
    EXPECT_EQ(rig.reader->error(), std::nullopt);
    EXPECT_EQ(countContaining(*log, IMUReader::kNoSensorText), 1); // a failed reopen logs nothing of its own
}

TEST(IMUReaderLid, PollsFeatureReportOneAndKeepsTheAngleOnBadAnswers) {
    ReaderRig rig({{kLid, true}});
    rig.run(1000.02);
    EXPECT_EQ(rig.reader->lidAngle(), std::nullopt);
    // The angle is the little-endian number in bytes 1 and 2, after the leading 0x01: 6E 00 is
    // 110, and 2C 01 further down is 0x012C, or 300. An answer of two bytes is too short, and like
    // a missing answer it leaves the last angle in place.
    rig.host->setFeatureAnswer("lid", std::vector<std::uint8_t>{0x01, 0x6E, 0x00, 0, 0, 0, 0, 0});
    rig.host->runUntil(1000.2);
    EXPECT_EQ(rig.reader->lidAngle(), 110);
    rig.host->setFeatureAnswer("lid", std::vector<std::uint8_t>{0x01, 0x20});
    rig.host->runUntil(1000.4);
    EXPECT_EQ(rig.reader->lidAngle(), 110);
    rig.host->setFeatureAnswer("lid", std::nullopt);
    rig.host->runUntil(1000.6);
    EXPECT_EQ(rig.reader->lidAngle(), 110);
    rig.host->setFeatureAnswer("lid", std::vector<std::uint8_t>{0x01, 0x2C, 0x01});
    rig.host->runUntil(1000.8);
    EXPECT_EQ(rig.reader->lidAngle(), 300);
    // The lid alone is no motion sensor: the stall check reopens it every 5 s and the angle is kept meanwhile.
    EXPECT_EQ(rig.reader->error(), IMUReader::kNoSensorText);
    // With no answers coming in, the 300 checked after the reopens can only be the kept value.
    rig.host->setFeatureAnswer("lid", std::nullopt);
    rig.host->runUntil(1010.2);
    // One opening at the start and one at each reopen, at 1005 s and 1010 s.
    EXPECT_EQ(rig.host->opened(), (std::vector<std::string>{"lid", "lid", "lid"}));
    EXPECT_EQ(rig.reader->lidAngle(), 300);
    rig.host->setFeatureAnswer("lid", std::vector<std::uint8_t>{0x01, 0x6E, 0x00});
    rig.host->runUntil(1010.4);
    EXPECT_EQ(rig.reader->lidAngle(), 110);
    EXPECT_EQ(rig.reader->error(), IMUReader::kNoSensorText);
}

} // namespace
} // namespace pelmix
