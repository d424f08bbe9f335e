// Turns the stream of motion samples into tap events: high-pass filters both sensors, tracks the gyroscope's resting
// noise, triggers when the filtered gyroscope magnitude rises above an adaptive threshold after a quiet gap, and
// 0.17 s later cuts 0.2 s windows of both sensors around the trigger.
//
// process() runs on the sensor reader's thread; settings, currentStatus() and scopeSnapshot() on any other. One lock
// guards the state; process() holds it while it asks the lid-angle source (which takes the reader's lock), so the
// lock order is detector, then reader.
#pragma once

#include "engine/detector/DetectorStatus.h"
#include "engine/detector/HighPass3.h"
#include "engine/detector/Ring3.h"
#include "engine/detector/ScopeSnapshot.h"
#include "engine/detector/TapEvent.h"
#include "engine/records/DetectorSettings.h"
#include "engine/sensor/IMUReader.h"

#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pelmix {

class TapDetector {
public:
    static constexpr double fs = 800.0;  // rows per second of the event windows
    static constexpr double pre = 0.03;  // s of window before the trigger
    static constexpr double post = 0.17; // s from the trigger to the emission, and of window after it
    static constexpr int n = 160;        // rows per window
    static constexpr int trig = 24;      // the trigger's row

    TapDetector();
    TapDetector(const TapDetector&) = delete;
    TapDetector& operator=(const TapDetector&) = delete;

    // Set both before samples flow; called on the sensor thread, onTap outside the lock.
    std::function<void(const TapEvent&)> onTap;
    std::function<std::optional<int>()> lidAngle;

    DetectorSettings settings() const;
    // Takes effect from the next sample; a running refractory time keeps its end.
    void setSettings(const DetectorSettings& settings);

    // One sample in arrival order: time in monotonic seconds, the raw value (°/s for the gyroscope).
    void process(IMUReader::Kind kind, double time, const Vec3& value);

    DetectorStatus currentStatus() const;
    // The traced samples of the last `seconds`, measured back from the newest traced sample.
    ScopeSnapshot scopeSnapshot(double seconds) const;

private:
    void processGyro(double x, const Vec3& v, std::vector<TapEvent>& events);
    void measureRates(double x);
    TapEvent buildEvent(double t0);

    mutable std::mutex lock_;
    DetectorSettings settings_;
    HighPass3 hpGyro_{HighPass3::kDetectorCoefficient};
    HighPass3 hpAccel_{HighPass3::kDetectorCoefficient};
    Ring3 gyro_{4096};
    Ring3 accel_{4096};
    std::optional<double> noiseMS_; // (°/s)²
    double warmSum_ = 0;
    long warmCount_ = 0;
    double threshold_ = 1.0;
    std::optional<double> warmUntil_;
    double refractoryUntil_ = 0;
    double quietUntil_ = 0;
    double lastAbove_ = -std::numeric_limits<double>::infinity();
    std::vector<double> pending_;
    std::vector<std::pair<double, int>> lidHistory_;
    long gyroCount_ = 0;
    long accelCount_ = 0;
    std::optional<double> rateStart_;
    DetectorStatus status_;
    std::int64_t eventID_ = 0;
    Ring3 scope_{3600};
    std::vector<double> scopeMag_ = std::vector<double>(3600, 0.0);
    int decimate_ = 0;
    std::vector<double> recentTaps_;
};

} // namespace pelmix
