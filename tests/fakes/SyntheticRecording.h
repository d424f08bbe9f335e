// Synthetic sensor recordings for tests and benchmarks: resting noise at 800 gyroscope and 400 accelerometer
// reports per second with a little timing jitter, taps as short damped bursts whose axis mix depends on where they
// land, typing-like small jolts, lid movement with the lid angle changing, and stalls without reports.
//
// Header-only so the benchmarks, which link only the engine, can use it too.
#pragma once

#include "engine/sensor/IMUReader.h"
#include "platform/hid/SensorRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace pelmix::synth {

struct Tap {
    double time;          // s, the burst's onset
    double x = 0.5;       // where on the display, 0 (left) … 1 (right)
    double y = 0.5;       // 0 (top) … 1 (bottom)
    double strength = 30; // °/s, the burst's amplitude
};

struct LidMove {
    double start;
    double duration;
    int toDegrees;
};

struct Stall {
    double start;
    double duration; // s without any report
};

struct Scene {
    double seconds = 10;
    std::uint64_t seed = 1;
    double gyroNoise = 0.05;   // °/s per axis, standard deviation
    double accelNoise = 0.002; // g per axis
    double jitter = 50e-6;     // s, uniform ± on every report time
    int lidDegrees = 110;      // the lid angle at the start
    std::vector<Tap> taps;
    std::vector<double> jolts; // onset times of typing-like jolts
    std::vector<LidMove> lidMoves;
    std::vector<Stall> stalls;
};

struct MotionSample {
    IMUReader::Kind kind;
    double time;
    Vec3 value;
};

namespace detail {

struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; } // [0, 1)
    double gaussian() {
        const double u = std::max(uniform(), 1e-300), v = uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
    }
};

inline Vec3 normalized(Vec3 v) {
    const double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / m, v[1] / m, v[2] / m};
}

// A damped sine starting at zero at `onset`.
inline double burst(double t, double onset, double hz, double decay) {
    const double s = t - onset;
    if (s < 0 || s > 8 * decay)
        return 0;
    return std::exp(-s / decay) * std::sin(2 * std::numbers::pi * hz * s);
}

// A tap near the top rocks the display about the hinge (x) more; off-centre taps add a twist about y.
inline Vec3 gyroAxis(const Tap& tap) {
    return normalized({0.4 + 0.6 * (1 - tap.y), 1.6 * (tap.x - 0.5), 0.15 + 0.2 * (tap.x - 0.5)});
}
inline Vec3 accelAxis(const Tap& tap) {
    return normalized({0.3 * (tap.x - 0.5), 0.2, 1.0 - 0.4 * tap.y});
}

// The lid's opening rate during a move, °/s, as a raised cosine whose area is the angle travelled.
inline double lidRate(const LidMove& move, int fromDegrees, double t) {
    const double s = (t - move.start) / move.duration;
    if (s < 0 || s > 1)
        return 0;
    return (move.toDegrees - fromDegrees) / move.duration * (1 - std::cos(2 * std::numbers::pi * s));
}

inline std::array<std::uint8_t, hid::kMotionReportSize> encode(const Vec3& v, std::uint32_t sequence) {
    std::array<std::uint8_t, hid::kMotionReportSize> r{};
    r[0] = 0x01;
    for (int b = 0; b < 4; ++b)
        r[2 + b] = static_cast<std::uint8_t>(sequence >> (8 * b));
    for (int c = 0; c < 3; ++c) {
        const auto raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v[c] * 65536.0)));
        for (int b = 0; b < 4; ++b)
            r[6 + 4 * c + b] = static_cast<std::uint8_t>(raw >> (8 * b));
    }
    return r;
}

inline bool stalled(const Scene& scene, double t) {
    return std::any_of(scene.stalls.begin(), scene.stalls.end(),
                       [&](const Stall& s) { return t >= s.start && t < s.start + s.duration; });
}

} // namespace detail

// The scene's reports and lid angles in time order.
inline std::vector<hid::RecordingLine> synthesize(const Scene& scene) {
    using hid::RecordingLine;
    detail::Random random{scene.seed};
    std::vector<RecordingLine> lines;
    const Vec3 gyroBias{0.31, -0.22, 0.12};

    // Lid angles: the resting angle, then every 0.05 s while it moves.
    std::vector<int> lidFrom;
    int lid = scene.lidDegrees;
    lines.push_back({0.0, RecordingLine::Device::Lid, {}, lid});
    for (const LidMove& move : scene.lidMoves) {
        lidFrom.push_back(lid);
        for (double t = move.start; t <= move.start + move.duration + 1e-9; t += 0.05) {
            const double s = std::clamp((t - move.start) / move.duration, 0.0, 1.0);
            const double eased = s - std::sin(2 * std::numbers::pi * s) / (2 * std::numbers::pi);
            lines.push_back({t,
                             RecordingLine::Device::Lid,
                             {},
                             static_cast<int>(std::lround(lid + (move.toDegrees - lid) * eased))});
        }
        lid = move.toDegrees;
    }

    std::uint32_t sequence = 0;
    for (long k = 0; k / 800.0 < scene.seconds; ++k) {
        const double t = k / 800.0 + scene.jitter * (2 * random.uniform() - 1);
        Vec3 v{gyroBias[0] + scene.gyroNoise * random.gaussian(), gyroBias[1] + scene.gyroNoise * random.gaussian(),
               gyroBias[2] + scene.gyroNoise * random.gaussian()};
        for (const Tap& tap : scene.taps) {
            const double b = tap.strength * detail::burst(t, tap.time, 35, 0.025);
            const Vec3 axis = detail::gyroAxis(tap);
            for (int c = 0; c < 3; ++c)
                v[c] += b * axis[c];
        }
        for (double jolt : scene.jolts) {
            const double b = 0.4 * detail::burst(t, jolt, 80, 0.008);
            v[0] += 0.3 * b;
            v[2] += b;
        }
        for (std::size_t i = 0; i < scene.lidMoves.size(); ++i)
            v[0] += detail::lidRate(scene.lidMoves[i], lidFrom[i], t);
        if (!detail::stalled(scene, t))
            lines.push_back({std::max(t, 0.0), RecordingLine::Device::Gyro, detail::encode(v, sequence++), 0});
    }
    for (long k = 0; k / 400.0 < scene.seconds; ++k) {
        const double t = k / 400.0 + scene.jitter * (2 * random.uniform() - 1);
        Vec3 v{scene.accelNoise * random.gaussian(), scene.accelNoise * random.gaussian(),
               -1 + scene.accelNoise * random.gaussian()};
        for (const Tap& tap : scene.taps) {
            const double b = tap.strength * 0.002 * detail::burst(t, tap.time, 60, 0.015);
            const Vec3 axis = detail::accelAxis(tap);
            for (int c = 0; c < 3; ++c)
                v[c] += b * axis[c];
        }
        for (double jolt : scene.jolts)
            v[2] += 0.01 * detail::burst(t, jolt, 120, 0.006);
        if (!detail::stalled(scene, t))
            lines.push_back({std::max(t, 0.0), RecordingLine::Device::Accel, detail::encode(v, sequence++), 0});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const RecordingLine& a, const RecordingLine& b) { return a.time < b.time; });
    return lines;
}

// The decoded samples of the lines, as the reader hands them to its sink.
inline std::vector<MotionSample> motionSamples(const std::vector<hid::RecordingLine>& lines, double origin = 0) {
    std::vector<MotionSample> out;
    for (const hid::RecordingLine& line : lines) {
        if (line.device == hid::RecordingLine::Device::Lid)
            continue;
        const auto kind =
            line.device == hid::RecordingLine::Device::Gyro ? IMUReader::Kind::gyro : IMUReader::Kind::accel;
        out.push_back({kind, origin + line.time, *IMUReader::decode(line.report)});
    }
    return out;
}

inline std::string recordingText(const std::vector<hid::RecordingLine>& lines) {
    std::string out = "# pelmix sensor recording 1\n";
    for (const hid::RecordingLine& line : lines)
        out += hid::formatRecordingLine(line) + "\n";
    return out;
}

inline bool writeRecording(const std::string& path, const std::vector<hid::RecordingLine>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << recordingText(lines);
    return static_cast<bool>(out);
}

} // namespace pelmix::synth
