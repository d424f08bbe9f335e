// The sensor recording text format, read line by line:
//
//   # comment
//   <t> gyro <44 hex digits>    one 22-byte gyroscope input report, t in seconds from the start
//   <t> accel <44 hex digits>   one 22-byte accelerometer input report
//   <t> lid <degrees>           from t on, the lid device's feature report 1 answers this angle
//
// Lines are in time order, with times from 0 to 4e9 s; blank lines are allowed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pelmix::hid {

inline constexpr std::size_t kMotionReportSize = 22;

struct RecordingLine {
    enum class Device { Gyro, Accel, Lid };
    double time = 0; // seconds from the start
    Device device = Device::Gyro;
    std::array<std::uint8_t, kMotionReportSize> report{}; // gyro and accel
    int lidAngle = 0;                                     // lid, whole degrees

    bool operator==(const RecordingLine&) const = default;
};

class RecordingReader {
public:
    explicit RecordingReader(const std::filesystem::path& path);

    // The next report or lid angle; none at the end of the file or at the first bad line, which error() names.
    std::optional<RecordingLine> next();
    // "file:line: message" for a malformed line, "file: cannot be read (reason)" for a file or folder that cannot
    // be read.
    const std::optional<std::string>& error() const { return error_; }

private:
    std::string name_;
    std::ifstream in_;
    std::string text_; // the line being read
    long lineNumber_ = 0;
    double lastTime_ = 0;
    std::optional<std::string> error_;
};

// The recording's text for one line, for writers of recordings.
std::string formatRecordingLine(const RecordingLine& line);

} // namespace pelmix::hid
