/*
 * Reads a sensor recording one line at a time and formats single lines in the same text form.
 * RecordingReader::next() passes each line that has content to parse(), which splits it with
 * fields(), checks it and fills a RecordingLine, or returns a message that next() prefixes with
 * the file name and line number. The first error stays in error_ and ends the reading, as next()
 * returns nothing once it is set. lastTime_ carries the time of the last accepted line into the
 * next check.
 */
#include "platform/hid/SensorRecording.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

namespace pelmix::hid {
namespace {

// Reports are stamped in nanoseconds of 64 bits: a recording spans at most this many seconds (about 126 years),
// which leaves room for the clock's own start.
constexpr double kLatestTime = 4e9;

// The line's first `most` blank-separated fields, and how many there are in all.
std::size_t fields(std::string_view line, std::string_view* out, std::size_t most) {
    std::size_t count = 0, i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // Blanks at the end of the line leave an empty span here, which is not a field.
        if (i > start) {
            if (count < most)
                out[count] = line.substr(start, i - start);
            // Fields past `most` are counted but not stored, so parse() can tell a fourth field
            // from exactly three.
            ++count;
        }
    }
    return count;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The line's content, or the reason it is malformed.
std::optional<std::string> parse(std::string_view text, double lastTime, RecordingLine& out) {
    std::string_view f[3];
    if (fields(text, f, 3) != 3)
        return "expected \"<t> gyro|accel <44 hex digits>\" or \"<t> lid <degrees>\"";
    double t = 0;
    const auto [end, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), t);
    // The whole field must be used up: "1.5x" stops at the x and is refused. from_chars also
    // accepts "inf" and "nan", hence the isfinite test.
    if (ec != std::errc() || end != f[0].data() + f[0].size() || !std::isfinite(t) || t < 0)
        return "bad time \"" + std::string(f[0]) + "\"";
    if (t > kLatestTime)
        return "time " + std::string(f[0]) + " is later than 4000000000 s";
    // Equal times pass, so two devices can report at the same moment.
    if (t < lastTime)
        return "time " + std::string(f[0]) + " is earlier than the line before";
    out.time = t;
    if (f[1] == "gyro" || f[1] == "accel") {
        out.device = f[1] == "gyro" ? RecordingLine::Device::Gyro : RecordingLine::Device::Accel;
        // With the length settled here, the index 2 * i + 1 below stays inside the field.
        if (f[2].size() != 2 * kMotionReportSize)
            return "a report needs 44 hex digits, not " + std::to_string(f[2].size());
        for (std::size_t i = 0; i < kMotionReportSize; ++i) {
            const int hi = hexValue(f[2][2 * i]), lo = hexValue(f[2][2 * i + 1]);
            if (hi < 0 || lo < 0)
                return "bad hex digit in report";
            // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
            out.report[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        return std::nullopt;
    }
    if (f[1] == "lid") {
        int angle = 0;
        const auto [aend, aec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), angle);
        // The lid device reports an unsigned 16-bit angle.
        if (aec != std::errc() || aend != f[2].data() + f[2].size() || angle < 0 || angle > 65535)
            return "bad lid angle \"" + std::string(f[2]) + "\"";
        out.device = RecordingLine::Device::Lid;
        out.lidAngle = angle;
        return std::nullopt;
    }
    return "unknown device \"" + std::string(f[1]) + "\"";
}

} // namespace

RecordingReader::RecordingReader(const std::filesystem::path& path) : name_(path.string()) {
    // A folder opens like a file and fails only at the first read.
    std::error_code ec;
    // With `ec` a failed query answers false instead of throwing, so a missing path goes on to
    // open() and gets its reason there.
    if (std::filesystem::is_directory(path, ec)) {
        error_ = name_ + ": cannot be read (" + std::strerror(EISDIR) + ")";
        return;
    }
    in_.open(path);
    if (!in_)
        error_ = name_ + ": cannot be read (" + std::strerror(errno) + ")";
}

std::optional<RecordingLine> RecordingReader::next() {
    if (error_)
        return std::nullopt;
    std::string& text = text_; // kept, so a line of the usual length allocates nothing
    while (std::getline(in_, text)) {
        // Counted before blank and comment lines are skipped, so messages give the line's real
        // position in the file.
        ++lineNumber_;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#')
            continue;
        RecordingLine line;
        if (auto problem = parse(text, lastTime_, line)) {
            error_ = name_ + ":" + std::to_string(lineNumber_) + ": " + *problem;
            return std::nullopt;
        }
        lastTime_ = line.time;
        return line;
    }
    // getline also stops at the normal end of the file, which leaves error_ empty.
    if (in_.bad())
        error_ = name_ + ": cannot be read (read error after line " + std::to_string(lineNumber_) + ")";
    return std::nullopt;
}

std::string formatRecordingLine(const RecordingLine& line) {
    std::ostringstream out;
    out.precision(9);
    out << std::fixed << line.time;
    if (line.device == RecordingLine::Device::Lid) {
        out << " lid " << line.lidAngle;
        return out.str();
    }
    static constexpr char digits[] = "0123456789abcdef";
    out << (line.device == RecordingLine::Device::Gyro ? " gyro " : " accel ");
    // High digit first, the order parse() reads: 31 becomes "1f".
    for (std::uint8_t b : line.report)
        out << digits[b >> 4] << digits[b & 15];
    return out.str();
}

} // namespace pelmix::hid
