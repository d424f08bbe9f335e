/*
 * Filters and stores each sample under the lock; a gyroscope sample also moves the noise level and
 * threshold, may queue a trigger time and may complete triggers queued earlier. A trigger becomes
 * an event only when a gyroscope sample at least `post` later arrives, because its window has to
 * fill first. Finished events gather in a local list that is delivered after the lock is released.
 * Times must not run backwards.
 */
#include "engine/detector/TapDetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmix {
namespace {

constexpr double kWarmUp = 1.0;        // s after the first gyroscope sample
constexpr double kQuietGap = 0.08;     // s at or below the threshold before a new trigger
constexpr double kNoiseFreeze = 0.5;   // s the noise level holds after a trigger
constexpr double kNoiseSamples = 1600; // the noise average's time constant, samples (2 s at 800 per second)
constexpr double kNoiseClip = 16;      // squared magnitudes enter the average clipped at this multiple of it
constexpr int kLidEvery = 40;          // gyroscope samples between lid-angle readings
constexpr std::size_t kLidHistory = 100;
constexpr std::size_t kRecentTaps = 30;
constexpr double kLidWindow = 0.5;      // s before the trigger the lid gate looks back
constexpr int kLidMoved = 2;            // degrees
constexpr double kPreMotionFrom = 0.33; // s before the trigger
constexpr double kPreMotionTo = 0.03;

double peak(const Window& w) {
    double best = 0;
    for (const Vec3& row : w)
        best = std::max(best, magnitude(row));
    return best;
}

double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

TapDetector::TapDetector() : lidAngle([] { return std::optional<int>(); }) {
    pending_.reserve(8);
    lidHistory_.reserve(kLidHistory + 1);
    recentTaps_.reserve(kRecentTaps + 1);
}

DetectorSettings TapDetector::settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void TapDetector::setSettings(const DetectorSettings& settings) {
    std::lock_guard guard(lock_);
    settings_ = settings;
}

DetectorStatus TapDetector::currentStatus() const {
    std::lock_guard guard(lock_);
    return status_;
}

void TapDetector::process(IMUReader::Kind kind, double time, const Vec3& value) {
    std::vector<TapEvent> events; // allocates only when a tap is emitted
    {
        std::lock_guard guard(lock_);
        if (kind == IMUReader::Kind::accel) {
            ++accelCount_;
            accel_.append(time, hpAccel_(value));
        } else {
            processGyro(time, value, events);
        }
        measureRates(time);
    }
    if (onTap)
        for (const TapEvent& event : events)
            onTap(event);
}

void TapDetector::processGyro(double x, const Vec3& v, std::vector<TapEvent>& events) {
    ++gyroCount_;
    const Vec3 f = hpGyro_(v);
    gyro_.append(x, f);
    const double m = magnitude(f);

    if (!warmUntil_)
        warmUntil_ = x + kWarmUp;
    const double warmEnd = *warmUntil_;

    double sigma = 0;
    // Warm-up takes a plain, unclipped mean of squares to give the running average below its
    // starting value; nothing can trigger until it ends.
    if (x < warmEnd) {
        warmSum_ += m * m;
        ++warmCount_;
        noiseMS_ = warmSum_ / static_cast<double>(warmCount_);
        sigma = std::sqrt(*noiseMS_);
    } else if (x >= quietUntil_ && noiseMS_) {
        const double ms = *noiseMS_;
        // The clip keeps a burst from inflating the level: at ms 0.01 a magnitude of 5 enters as
        // 0.16, not 25, and adds about 0.00009. The 1e-6 floor lets an average of zero rise again.
        const double clipped = std::min(kNoiseClip * std::max(ms, 1e-6), m * m);
        noiseMS_ = ms + (clipped - ms) / kNoiseSamples;
        sigma = std::sqrt(*noiseMS_);
    } else if (noiseMS_) {
        sigma = std::sqrt(*noiseMS_);
    }

    threshold_ = std::max(settings_.minThreshold, settings_.k * sigma);
    status_.noise = sigma;
    status_.threshold = threshold_;

    if (m > threshold_) {
        // lastAbove_ follows every sample above the threshold, even in warm-up or refractory time,
        // so steady shaking cannot trigger again until the magnitude has stayed down for more than
        // 0.08 s. The test has to come before the update below, or the gap would always be zero.
        if (x >= warmEnd && x >= refractoryUntil_ && x - lastAbove_ > kQuietGap) {
            pending_.push_back(x);
            refractoryUntil_ = x + settings_.refractory;
            quietUntil_ = x + kNoiseFreeze;
        }
        lastAbove_ = x;
    }

    if (++decimate_ == 2) {
        decimate_ = 0;
        // Written at head before append() advances it, so that scopeMag_ and scope_ share slots;
        // both hold 3600 entries.
        scopeMag_[static_cast<std::size_t>(scope_.head)] = m;
        scope_.append(x, f);
    }

    // measureRates() zeroes this count about once a second, which also restarts the cycle. At 800
    // samples per second a reading falls due every 0.05 s, so 100 of them span about 5 s.
    if (gyroCount_ % kLidEvery == 0) {
        if (const std::optional<int> angle = lidAngle ? lidAngle() : std::nullopt) {
            lidHistory_.emplace_back(x, *angle);
            if (lidHistory_.size() > kLidHistory)
                lidHistory_.erase(lidHistory_.begin());
        }
    }

    // The last row lies at t0 − 0.03 + 159/800 = t0 + 0.16875, inside the 0.17 s wait, so the
    // gyroscope history already covers the window. Accelerometer rows past its newest sample
    // repeat that sample.
    while (!pending_.empty() && x >= pending_.front() + post) {
        const double t0 = pending_.front();
        pending_.erase(pending_.begin());
        events.push_back(buildEvent(t0));
    }
}

TapEvent TapDetector::buildEvent(double t0) {
    TapEvent e;
    e.g = gyro_.resample(t0 - pre, n, fs);
    e.a = accel_.resample(t0 - pre, n, fs);
    e.id = ++eventID_;
    recentTaps_.push_back(t0);
    if (recentTaps_.size() > kRecentTaps)
        recentTaps_.erase(recentTaps_.begin());

    if (settings_.gating) {
        std::optional<int> lo, hi;
        // There is no upper bound, so readings between trigger and emission count too. Angles of
        // 95, 96 and 98 spread by 3 and set the gate; the event is still emitted, only marked.
        for (const auto& [time, angle] : lidHistory_) {
            if (time < t0 - kLidWindow)
                continue;
            lo = std::min(lo.value_or(angle), angle);
            hi = std::max(hi.value_or(angle), angle);
        }
        if (lo && *hi - *lo >= kLidMoved) {
            e.gated = "lid moved";
            e.gateDetail = "lid angle " + std::to_string(*lo) + "° to " + std::to_string(*hi) + "°";
        }
    }

    e.date = wallClockNow();
    e.peakG = peak(e.g);
    e.peakA = peak(e.a);
    e.lid = lidAngle ? lidAngle() : std::nullopt;

    double preMotion = 0;
    // Slots run from newest to oldest, so the first one before the span ends the search. Samples
    // later than 0.03 s before the trigger are skipped, which keeps the tap's own onset out.
    for (int i = 0; i < gyro_.count; ++i) {
        const auto s = static_cast<std::size_t>(gyro_.slot(i));
        const double t = gyro_.t[s];
        if (t < t0 - kPreMotionFrom)
            break;
        if (t > t0 - kPreMotionTo)
            continue;
        preMotion = std::max(preMotion, magnitude(gyro_.v[s]));
    }

    e.time = t0;
    e.threshold = threshold_;
    e.noise = status_.noise;
    e.preMotion = preMotion;
    return e;
}

void TapDetector::measureRates(double x) {
    if (!rateStart_) {
        rateStart_ = x;
        return;
    }
    const double span = x - *rateStart_;
    if (span >= 1.0) {
        status_.gyroRate = static_cast<double>(gyroCount_) / span;
        status_.accelRate = static_cast<double>(accelCount_) / span;
        gyroCount_ = 0;
        accelCount_ = 0;
        rateStart_ = x;
    }
}

ScopeSnapshot TapDetector::scopeSnapshot(double seconds) const {
    std::lock_guard guard(lock_);
    ScopeSnapshot out;
    out.threshold = threshold_;
    if (scope_.count == 0)
        return out;
    const double newest = scope_.t[static_cast<std::size_t>(scope_.slot(0))];
    const double from = newest - seconds;
    // Counts back from the newest sample to the first one older than `from`. The copy loop then
    // runs the other way, for a span of 3 over slots 2, 1, 0, to put the oldest first.
    int span = 0;
    while (span < scope_.count && scope_.t[static_cast<std::size_t>(scope_.slot(span))] >= from)
        ++span;
    out.t.reserve(static_cast<std::size_t>(span));
    out.gyro.reserve(static_cast<std::size_t>(span));
    out.mag.reserve(static_cast<std::size_t>(span));
    for (int i = span - 1; i >= 0; --i) {
        const auto s = static_cast<std::size_t>(scope_.slot(i));
        out.t.push_back(scope_.t[s]);
        out.gyro.push_back(scope_.v[s]);
        out.mag.push_back(scopeMag_[s]);
    }
    for (double tap : recentTaps_)
        if (tap >= from)
            out.taps.push_back(tap);
    return out;
}

} // namespace pelmix
