/*
 * Plays sensor recordings through the replay backend, the reader and the detector on a manual
 * clock, then compares the taps, the log and the measured rates with what the recording holds. All
 * tests go through play(), which wires the chain, lets the recording run out and returns the
 * detector's events. The first two tests synthesize a scene, with a stall or with shifted times;
 * the last plays a fixture under two delivery modes. Event times lie on the manual clock, so
 * kOrigin has to be taken off before they are compared with scene times.
 */
#include "engine/detector/TapDetector.h"
#include "engine/sensor/IMUReader.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/ManualClock.h"
#include "fakes/SyntheticRecording.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/hid/ReplayHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelmix {
namespace {

// The manual clock's start: a tap at 2.0 s in the scene is reported at about 502.0.
constexpr double kOrigin = 500.0;

// A recording played as fast as possible through the replay backend, the reader and the detector.
std::vector<TapEvent> play(const std::filesystem::path& recording, DetectorStatus& status,
                           hid::ReplayHost::Delivery delivery = hid::ReplayHost::Delivery::eachReport) {
    // Declared first because the replay's two lambdas hold it by reference and must not outlive
    // it.
    test::ManualClock clock(kOrigin);
    auto replay = std::make_unique<hid::ReplayHost>(
        recording, hid::ReplayHost::ManualTime{[&] { return clock.now(); }, [&](double t) { clock.set(t); }}, nullptr,
        delivery);
    // Taken before the move below; moving a unique_ptr leaves the host itself where it is, so the
    // reference still works for waitUntilFinished().
    hid::ReplayHost& host = *replay;
    IMUReader reader(std::move(replay), clock);
    TapDetector detector;
    std::mutex mutex;
    std::vector<TapEvent> events;
    // The detector asks the reader for the lid angle and the reader feeds the detector, so all
    // three hooks are set before start() lets samples through.
    detector.lidAngle = [&] { return reader.lidAngle(); };
    detector.onTap = [&](const TapEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    };
    reader.onSample = [&](IMUReader::Kind kind, double time, const Vec3& value) {
        detector.process(kind, time, value);
    };
    reader.start();
    // Waiting comes before stop(), which would otherwise cut the recording short; status and
    // events are read after both.
    host.waitUntilFinished();
    reader.stop();
    status = detector.currentStatus();
    return events;
}

TEST(SensorReplay, ARecordingGivesTheTapsInIt) {
    synth::Scene scene;
    scene.seconds = 16;
    scene.taps = {{2.0, 0.2, 0.2, 30}, {3.5, 0.8, 0.8, 25}, {5.0, 0.5, 0.5, 12}, {13.5, 0.5, 0.1, 40}};
    scene.jolts = {6.0, 6.2, 6.45, 6.7};
    scene.lidMoves = {{7.5, 0.4, 140}};
    // The last tap, at 13.5 s, falls after this stall, so it is found only if data flows again
    // once the device is reopened.
    scene.stalls = {{9.5, 3.0}};
    test::TempDir dir;
    ASSERT_TRUE(synth::writeRecording((dir / "scene.txt").string(), synth::synthesize(scene)));

    test::ScopedLogCapture log;
    DetectorStatus status;
    const std::vector<TapEvent> events = play(dir / "scene.txt", status);

    std::vector<double> taps;
    for (const TapEvent& e : events) {
        const double t = e.time - kOrigin;
        // The lid move at 7.5 s lasting 0.4 s, with 0.1 s of margin on both sides.
        const bool duringLidMove = t > 7.4 && t < 8.0;
        EXPECT_EQ(e.gated.has_value(), duringLidMove) << t;
        if (!duringLidMove) {
            taps.push_back(t);
            EXPECT_EQ(e.lid, t < 7 ? 110 : 140) << t;
        } else {
            EXPECT_EQ(e.gated, "lid moved");
        }
        EXPECT_EQ(e.g.size(), 160u);
    }
    // An assertion rather than an expectation, because the lines below index by this count. The
    // time tolerance is two gyro periods, 2 / 800 = 2.5 ms.
    ASSERT_EQ(taps.size(), 4u);
    for (std::size_t i = 0; i < taps.size(); ++i)
        EXPECT_NEAR(taps[i], scene.taps[i].time, 2.0 / 800) << i;
    // Indexes events rather than taps; the first three agree because gated events come after 7.4
    // s. The scene gives these two taps strengths 30 and 12.
    EXPECT_GT(events[0].peakG, events[2].peakG);
    EXPECT_GT(events.size(), taps.size()); // the lid move was noticed, and marked

    // The stall made the reader reopen the replay's devices once.
    EXPECT_EQ(log->messages("sensor"), (std::vector<std::string>{"Reopening motion sensor (no data for 2 s)"}));
    EXPECT_NEAR(status.gyroRate, 800, 10);
    EXPECT_NEAR(status.accelRate, 400, 10);
    EXPECT_LT(status.noise, 0.2);
}

TEST(SensorReplay, GapsAndOffsetsOfAnyLengthPlayThroughWithOneReopenEach) {
    constexpr double kEpoch = 1765000000; // a recording stamped with wall-clock seconds
    synth::Scene scene;
    scene.seconds = 5;
    scene.taps = {{1.5, 0.2, 0.2, 30}, {4.0, 0.8, 0.8, 30}};
    const std::vector<hid::RecordingLine> lines = synth::synthesize(scene);
    struct Case {
        std::string name;
        std::vector<double> gaps; // lines from each of these times on are moved on by a further kEpoch
        std::vector<std::string> reopens;
    };
    const std::string twoSeconds = "Reopening motion sensor (no data for 2 s)";
    // With the offset at 0.0 the silence comes before the first report, and the expected message
    // then names 5 s instead of 2 s.
    const std::vector<Case> cases{
        {"a gap after 3 s", {3.0}, {twoSeconds}},
        {"two gaps", {3.0, 4.5}, {twoSeconds, twoSeconds}},
        {"an offset from the start", {0.0}, {"Reopening motion sensor (no data for 5 s)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gaps add up: with gaps at 3.0 and 4.5, a line at 2.0 stays, one at 4.0 moves by one
        // kEpoch and one at 4.6 by two.
        const auto shift = [&](double t) {
            return kEpoch *
                   static_cast<double>(std::count_if(c.gaps.begin(), c.gaps.end(), [&](double g) { return t >= g; }));
        };
        std::vector<hid::RecordingLine> shifted = lines;
        for (hid::RecordingLine& line : shifted)
            line.time += shift(line.time);
        test::TempDir dir;
        ASSERT_TRUE(synth::writeRecording((dir / "gap.txt").string(), shifted));

        test::ScopedLogCapture log;
        DetectorStatus status;
        const std::vector<TapEvent> events = play(dir / "gap.txt", status);
        EXPECT_EQ(log->messages("sensor"), c.reopens);
        ASSERT_EQ(events.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const double t = scene.taps[i].time;
            EXPECT_NEAR(events[i].time - kOrigin, t + shift(t), 2.0 / 800) << i;
        }
    }
}

TEST(SensorReplay, ReportsReadInBatchesGiveTheSameTapsAsReportsReadOneByOne) {
    const std::filesystem::path recording = std::filesystem::path(test::kFixturesDir) / "recordings" / "four-taps.txt";
    DetectorStatus oneByOne, batched;
    const std::vector<TapEvent> expected = play(recording, oneByOne);
    const std::vector<TapEvent> events = play(recording, batched, hid::ReplayHost::Delivery::batched);
    // Checked on its own so that two runs without any taps cannot pass as equal.
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].id, expected[i].id) << i;
        // Batching may move a tap's time slightly, hence 10 ms here against 2.5 ms above; ids and
        // gating must match exactly.
        EXPECT_NEAR(events[i].time, expected[i].time, 0.010) << i;
        EXPECT_EQ(events[i].gated, expected[i].gated) << i;
    }
    EXPECT_NEAR(batched.gyroRate, oneByOne.gyroRate, 10);
    EXPECT_NEAR(batched.accelRate, oneByOne.accelRate, 10);
}

} // namespace
} // namespace pelmix
