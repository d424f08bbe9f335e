// pelmix-replay RECORDING [--windows]
//
// Plays a sensor recording as fast as possible through the replay backend, the motion-sensor reader and the tap
// detector on a manual clock that starts at 0 (so times are the recording's own), and prints one compact JSON object
// per tap event, then a summary line. Exit code 0, or 2 with the message on standard error for a bad file.
#include "engine/Log.h"
#include "engine/detector/TapDetector.h"
#include "engine/records/Json.h"
#include "engine/sensor/IMUReader.h"
#include "platform/hid/ReplayHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace pelmix {
namespace {

class ManualClock final : public Clock {
public:
    double now() const override { return now_.load(); }
    void set(double t) { now_.store(t); }

private:
    std::atomic<double> now_{0.0};
};

// The tool's standard output carries JSON only; log lines go to standard error.
class StderrSink final : public LogSink {
public:
    void write(const LogEntry& entry) override { std::fprintf(stderr, "%s\n", entry.message.c_str()); }
};

Json rows(const Window& w) {
    Json out = Json::array();
    for (const Vec3& row : w)
        out.push_back({row[0], row[1], row[2]});
    return out;
}

template <class T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json eventJson(const TapEvent& e, bool windows) {
    Json out{{"id", e.id},
             {"time", e.time},
             {"peakG", e.peakG},
             {"peakA", e.peakA},
             {"threshold", e.threshold},
             {"noise", e.noise},
             {"lid", orNull(e.lid)},
             {"gated", orNull(e.gated)},
             {"gateDetail", orNull(e.gateDetail)},
             {"preMotion", e.preMotion}};
    if (windows) {
        out["g"] = rows(e.g);
        out["a"] = rows(e.a);
    }
    return out;
}

int run(const std::string& path, bool windows) {
    // Check the whole file first, so a bad file prints nothing but its error.
    {
        hid::RecordingReader check(path);
        while (check.next()) {
        }
        if (check.error()) {
            std::cerr << *check.error() << "\n";
            return 2;
        }
    }
    Log::setSink(std::make_shared<StderrSink>());

    ManualClock clock;
    auto replay = std::make_unique<hid::ReplayHost>(
        path, hid::ReplayHost::ManualTime{[&] { return clock.now(); }, [&](double t) { clock.set(t); }});
    hid::ReplayHost& host = *replay;
    IMUReader reader(std::move(replay), clock);
    TapDetector detector;

    long gyroReports = 0, accelReports = 0, taps = 0;
    std::chrono::nanoseconds spent{0};
    detector.lidAngle = [&] { return reader.lidAngle(); };
    detector.onTap = [&](const TapEvent& e) {
        ++taps;
        std::cout << jsonfield::compact(eventJson(e, windows)) << "\n";
    };
    reader.onSample = [&](IMUReader::Kind kind, double time, const Vec3& value) {
        ++(kind == IMUReader::Kind::gyro ? gyroReports : accelReports);
        const auto start = std::chrono::steady_clock::now();
        detector.process(kind, time, value);
        spent += std::chrono::steady_clock::now() - start;
    };
    reader.start();
    host.waitUntilFinished();
    reader.stop();
    if (const auto error = host.error()) {
        std::cerr << *error << "\n";
        return 2;
    }

    const DetectorStatus status = detector.currentStatus();
    const long samples = gyroReports + accelReports;
    const double nsPerSample = samples ? static_cast<double>(spent.count()) / static_cast<double>(samples) : 0.0;
    const Json summary{{"summary",
                        {{"gyroReports", gyroReports},
                         {"accelReports", accelReports},
                         {"taps", taps},
                         {"gyroRate", status.gyroRate},
                         {"accelRate", status.accelRate},
                         {"noise", status.noise},
                         {"threshold", status.threshold},
                         {"nsPerSample", nsPerSample}}}};
    std::cout << jsonfield::compact(summary) << std::endl;
    return 0;
}

} // namespace
} // namespace pelmix

int main(int argc, char** argv) {
    std::string path;
    bool windows = false, bad = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--windows")
            windows = true;
        else if (path.empty() && !arg.starts_with("--"))
            path = arg;
        else
            bad = true;
    }
    if (bad || path.empty()) {
        std::cerr << "usage: pelmix-replay RECORDING [--windows]\n";
        return 2;
    }
    try {
        return pelmix::run(path, windows);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
