#include "engine/detector/TapDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace pelmix {
namespace {

using Kind = IMUReader::Kind;

constexpr double kStart = 100.0; // the first sample's time
constexpr double kGyroPeriod = 1.0 / 800;

// An alternating ±c input: after the filter's first few samples its output has a steady magnitude 2ac / (1 + a),
// which makes the noise level and the burst heights easy to set.
double alternatingFor(double magnitude) {
    const double a = HighPass3::kDetectorCoefficient;
    return magnitude * (1 + a) / (2 * a);
}

struct Burst {
    double onset;          // s after kStart
    double duration;       // s
    double magnitude = 20; // °/s of the filtered signal
};

// Feeds a detector 800 gyroscope and 400 accelerometer samples per second: quiet alternating noise of a given
// filtered magnitude plus bursts, and records each event with the time of the sample that emitted it.
struct Stream {
    TapDetector detector;
    double quiet = 0.02; // °/s
    std::vector<Burst> bursts;
    long k = 0; // gyroscope samples so far
    double now = kStart;
    std::vector<TapEvent> events;
    std::vector<double> emittedAt;
    HighPass3 reference{HighPass3::kDetectorCoefficient}; // the detector's filter, replayed
    std::vector<std::pair<double, Vec3>> filtered;

    Stream() {
        detector.onTap = [this](const TapEvent& e) {
            events.push_back(e);
            emittedAt.push_back(now);
        };
    }

    Vec3 gyroAt(long i) const {
        const double t = i * kGyroPeriod;
        double c = alternatingFor(quiet);
        for (const Burst& b : bursts)
            if (t >= b.onset - 1e-9 && t < b.onset + b.duration - 1e-9)
                c = alternatingFor(b.magnitude);
        const double sign = i % 2 ? -1 : 1;
        return {sign * c, 0, 0};
    }

    // Runs until `seconds` after kStart.
    void runTo(double seconds, const std::function<void()>& perSample = nullptr) {
        while (k * kGyroPeriod < seconds - 1e-12) {
            now = kStart + k * kGyroPeriod;
            const Vec3 v = gyroAt(k);
            filtered.emplace_back(now, reference(v));
            detector.process(Kind::gyro, now, v);
            if (k % 2 == 0)
                detector.process(Kind::accel, now + 0.0001, {0, 0, -1});
            ++k;
            if (perSample)
                perSample();
        }
    }
    std::vector<double> triggers() const {
        std::vector<double> out;
        for (const TapEvent& e : events)
            out.push_back(e.time - kStart);
        return out;
    }
};

TEST(TapDetectorWarmUp, NothingTriggersInTheFirstSecond) {
    Stream s;
    s.bursts = {{0.5, 0.05}, {0.96, 0.1}};
    s.runTo(2.0);
    // The second burst is still above the threshold when warm-up ends, but it was above in the last 0.08 s too.
    EXPECT_TRUE(s.events.empty());

    TapDetector d;
    d.process(Kind::gyro, kStart, {5, 5, 5});
    EXPECT_EQ(d.currentStatus().noise, 0);
    EXPECT_EQ(d.currentStatus().threshold, 1.0);
}

TEST(TapDetectorThreshold, FollowsKTimesTheNoiseButNotBelowTheMinimum) {
    struct Case {
        double quiet;
        double threshold;
    };
    for (const Case& c : {Case{0.5, 3.0}, Case{0.1, 1.0}, Case{0.3, 1.8}}) {
        SCOPED_TRACE(c.quiet);
        Stream s;
        s.quiet = c.quiet;
        s.runTo(4.0);
        EXPECT_NEAR(s.detector.currentStatus().noise, c.quiet, 0.01);
        EXPECT_NEAR(s.detector.currentStatus().threshold, c.threshold, 0.05);
        EXPECT_TRUE(s.events.empty());
    }
}

TEST(TapDetectorTrigger, OneTapPerBurstAndTheRefractoryTime) {
    struct Case {
        std::string name;
        std::vector<Burst> bursts;
        double refractory;
        std::vector<double> triggers;
    };
    const std::vector<Case> cases{
        {"a long burst", {{1.5, 0.3}}, 0.5, {1.5}},
        {"0.3 s apart within the refractory time", {{1.5, 0.05}, {1.8, 0.05}}, 0.5, {1.5}},
        {"0.6 s apart", {{1.5, 0.05}, {2.1, 0.05}}, 0.5, {1.5, 2.1}},
        {"0.6 s apart with a longer refractory time", {{1.5, 0.05}, {2.1, 0.05}}, 0.8, {1.5}},
        {"too little quiet before the second", {{1.5, 0.55}, {2.1, 0.05}}, 0.5, {1.5}},
        {"0.07 s of quiet before the second", {{1.5, 0.53}, {2.1, 0.05}}, 0.5, {1.5}},
        {"0.1 s of quiet before the second", {{1.5, 0.5}, {2.1, 0.05}}, 0.5, {1.5, 2.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        DetectorSettings settings;
        settings.refractory = c.refractory;
        s.detector.setSettings(settings);
        s.bursts = c.bursts;
        s.runTo(3.5);
        ASSERT_EQ(s.triggers().size(), c.triggers.size());
        for (std::size_t i = 0; i < c.triggers.size(); ++i)
            EXPECT_NEAR(s.triggers()[i], c.triggers[i], kGyroPeriod);
    }
}

TEST(TapDetectorTrigger, AMagnitudeEqualToTheThresholdIsNotAbove) {
    // After a second of zeros the noise level is 0 and the threshold is minThreshold; a step of 4 °/s then
    // gives one filtered sample of exactly a × 4.
    HighPass3 reference(HighPass3::kDetectorCoefficient);
    reference({0, 0, 0});
    const double step = reference({4, 0, 0})[0];
    for (const auto& [minThreshold, taps] : {std::pair{step, 0}, std::pair{std::nextafter(step, 0.0), 1}}) {
        SCOPED_TRACE(minThreshold);
        TapDetector d;
        DetectorSettings settings;
        settings.minThreshold = minThreshold;
        d.setSettings(settings);
        int events = 0;
        d.onTap = [&](const TapEvent&) { ++events; };
        for (int i = 0; i <= 1200; ++i)
            d.process(Kind::gyro, i * kGyroPeriod, i <= 1000 ? Vec3{0, 0, 0} : Vec3{4, 0, 0});
        EXPECT_EQ(events, taps);
    }
}

TEST(TapDetectorEvent, EmittedAfterPostWithTheTriggerOnRow24) {
    Stream s;
    s.bursts = {{1.5, 0.04, 20}};
    s.runTo(2.0);
    ASSERT_EQ(s.events.size(), 1u);
    const TapEvent& e = s.events[0];
    EXPECT_EQ(e.id, 1);
    EXPECT_NEAR(e.time, kStart + 1.5, kGyroPeriod);
    // Emitted by the first gyroscope sample at or after the trigger + 0.17 s.
    EXPECT_GE(s.emittedAt[0], e.time + 0.17);
    EXPECT_LT(s.emittedAt[0], e.time + 0.17 + kGyroPeriod);
    ASSERT_EQ(e.g.size(), 160u);
    ASSERT_EQ(e.a.size(), 160u);

    const auto atTrigger =
        std::find_if(s.filtered.begin(), s.filtered.end(), [&](auto& p) { return p.first == e.time; });
    ASSERT_NE(atTrigger, s.filtered.end());
    EXPECT_EQ(e.g[24], atTrigger->second);
    EXPECT_LT(std::abs(e.g[23][0]), 1.0);
    EXPECT_NEAR(e.peakG, 20, 1.0);
    EXPECT_NEAR(e.noise, 0.02, 0.005);
    EXPECT_EQ(e.threshold, 1.0);
    EXPECT_EQ(e.lid, std::nullopt);
    EXPECT_EQ(e.gated, std::nullopt);
    EXPECT_GT(e.date, 1.7e9);
}

TEST(TapDetectorEvent, TheAccelerometerWindowComesFromTheAccelerometer) {
    // Both sensors at 800 per second on the same times; after a second of zeros the gyroscope steps to 4 °/s, which
    // triggers at once, and the accelerometer steps to 2 at the same sample. A step of h gives a·h, then a²·h, …
    constexpr double a = 0.9622139466743286;
    TapDetector d;
    std::vector<TapEvent> events;
    d.onTap = [&](const TapEvent& e) { events.push_back(e); };
    const long trigger = 1200;
    for (long i = 0; i <= trigger + 160; ++i) {
        const double t = kStart + static_cast<double>(i) / 800;
        d.process(Kind::gyro, t, i < trigger ? Vec3{0, 0, 0} : Vec3{4, 0, 0});
        d.process(Kind::accel, t, i < trigger ? Vec3{0, 0, 0} : Vec3{0, 0, 2});
    }
    ASSERT_EQ(events.size(), 1u);
    const TapEvent& e = events[0];
    EXPECT_EQ(e.time, kStart + static_cast<double>(trigger) / 800);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(e.a[23][c], 0.0, 1e-9);
        EXPECT_NEAR(e.a[24][c], c == 2 ? a * 2 : 0.0, 1e-9);
        EXPECT_NEAR(e.a[25][c], c == 2 ? a * a * 2 : 0.0, 1e-9);
        EXPECT_NEAR(e.g[24][c], c == 0 ? a * 4 : 0.0, 1e-9);
    }
    EXPECT_NEAR(e.peakA, a * 2, 1e-9);
    EXPECT_NEAR(e.peakG, a * 4, 1e-9);
}

TEST(TapDetectorEvent, PreMotionLooksFrom033To003SecondsBefore) {
    struct Case {
        double onset; // of a small motion, s before the tap
        double expected;
    };
    for (const Case& c : {Case{0.2, 0.8}, Case{0.45, 0.02}, Case{0.02, 0.02}}) {
        SCOPED_TRACE(c.onset);
        Stream s;
        s.bursts = {{2.0 - c.onset, 0.01, 0.8}, {2.0, 0.04, 20}};
        s.runTo(2.5);
        ASSERT_EQ(s.events.size(), 1u);
        EXPECT_NEAR(s.events[0].preMotion, c.expected, 0.05);
    }
}

TEST(TapDetectorLidGate, MarksTapsWhileTheLidMoves) {
    struct Case {
        std::vector<int> angles; // the lid source's answers, one per 0.1 s from 1.3 s on
        bool gating;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases{
        {{100, 101, 102, 102, 102, 102}, true, "lid angle 100° to 102°"},
        {{100, 100, 101, 101, 101, 101}, true, std::nullopt},
        {{100, 101, 102, 102, 102, 102}, false, std::nullopt},
        {{90, 100, 100, 100, 100, 100}, true, "lid angle 90° to 100°"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angles[0]);
        Stream s;
        DetectorSettings settings;
        settings.gating = c.gating;
        s.detector.setSettings(settings);
        std::optional<int> angle;
        s.detector.lidAngle = [&] { return angle; };
        s.bursts = {{1.8, 0.04}};
        // Angles older than 0.5 s before the trigger do not count.
        angle = 50;
        s.runTo(1.25);
        for (int a : c.angles) {
            angle = a;
            s.runTo(s.k * kGyroPeriod + 0.1);
        }
        s.runTo(2.1);
        ASSERT_EQ(s.events.size(), 1u);
        const TapEvent& e = s.events[0];
        EXPECT_EQ(e.gateDetail, c.detail);
        EXPECT_EQ(e.gated, c.detail ? std::optional<std::string>("lid moved") : std::nullopt);
        EXPECT_EQ(e.lid, c.angles.back());
    }
}

TEST(TapDetectorNoise, FreezesForHalfASecondAfterATrigger) {
    for (double refractory : {0.2, 1.0}) {
        SCOPED_TRACE(refractory);
        Stream s;
        DetectorSettings settings;
        settings.refractory = refractory;
        s.detector.setSettings(settings);
        s.quiet = 0.3;
        s.bursts = {{1.5, 0.01, 50}, {1.6, 0.3, 0.9}};
        s.runTo(1.5);
        const double before = s.detector.currentStatus().noise;
        std::vector<double> during;
        s.runTo(1.5 + 0.499, [&] { during.push_back(s.detector.currentStatus().noise); });
        s.runTo(1.95);
        ASSERT_FALSE(during.empty());
        // The trigger sample itself still enters the average, clipped at 16 times the mean square.
        const double frozen = during.front();
        EXPECT_NEAR(frozen * frozen, before * before * (1 + 15.0 / 1600), 1e-9);
        for (double n : during)
            EXPECT_EQ(n, frozen);
        s.runTo(2.2);
        EXPECT_NE(s.detector.currentStatus().noise, frozen);
    }
}

TEST(TapDetectorRates, MeasuresAboutOnceASecondAndSpansPauses) {
    Stream s;
    s.runTo(0.999);
    EXPECT_EQ(s.detector.currentStatus().gyroRate, 0);
    s.runTo(1.01);
    EXPECT_NEAR(s.detector.currentStatus().gyroRate, 800, 2);
    EXPECT_NEAR(s.detector.currentStatus().accelRate, 400, 2);

    // 400 gyroscope samples in the half second after an interval closed, then 10 s of silence.
    TapDetector d;
    for (int i = 0; i <= 800; ++i)
        d.process(Kind::gyro, i * kGyroPeriod, {0, 0, 0});
    const double closed = 800 * kGyroPeriod;
    for (int i = 1; i <= 400; ++i)
        d.process(Kind::gyro, closed + i * kGyroPeriod, {0, 0, 0});
    EXPECT_NEAR(d.currentStatus().gyroRate, 800, 2);
    d.process(Kind::gyro, closed + 400 * kGyroPeriod + 10.0, {0, 0, 0});
    EXPECT_NEAR(d.currentStatus().gyroRate, 401 / 10.5, 0.01);
}

TEST(TapDetectorScope, ReturnsTheLastSecondsOfEverySecondSampleAndRecentTaps) {
    Stream s;
    // 31 taps 0.6 s apart from 1.2 s on; the trace then holds the last 9 s.
    for (int i = 0; i < 31; ++i)
        s.bursts.push_back({1.2 + 0.6 * i, 0.03});
    s.runTo(1.2 + 0.6 * 31);
    ASSERT_EQ(s.events.size(), 31u);
    const ScopeSnapshot last2 = s.detector.scopeSnapshot(2.0);
    EXPECT_NEAR(static_cast<double>(last2.t.size()), 800, 2);
    EXPECT_EQ(last2.gyro.size(), last2.t.size());
    EXPECT_EQ(last2.mag.size(), last2.t.size());
    EXPECT_TRUE(std::is_sorted(last2.t.begin(), last2.t.end()));
    EXPECT_NEAR(last2.t.back() - last2.t.front(), 2.0, 0.01);
    EXPECT_EQ(last2.threshold, s.detector.currentStatus().threshold);
    for (std::size_t i = 0; i < last2.t.size(); ++i)
        EXPECT_DOUBLE_EQ(last2.mag[i], std::hypot(last2.gyro[i][0], last2.gyro[i][1], last2.gyro[i][2]));
    EXPECT_EQ(last2.taps, (std::vector<double>{s.events[28].time, s.events[29].time, s.events[30].time}));

    // Only 30 recent taps are kept: the 31st pushed out the first.
    const ScopeSnapshot all = s.detector.scopeSnapshot(1000);
    EXPECT_EQ(all.t.size(), 3600u);
    ASSERT_EQ(all.taps.size(), 30u);
    EXPECT_EQ(all.taps.front(), s.events[1].time);
    EXPECT_EQ(s.events.back().id, 31);

    EXPECT_EQ(TapDetector().scopeSnapshot(2.0), ScopeSnapshot{});
}

} // namespace
} // namespace pelmix
