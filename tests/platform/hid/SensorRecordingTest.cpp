/*
 * Checks how sensor recordings are read from text and written back. A well-formed file is read to
 * its end, and each resulting line must survive formatRecordingLine and a second reading.
 * Malformed lines and unreadable paths must each end the reading with an exact error text.
 */
#include "platform/hid/SensorRecording.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

namespace pelmix::hid {
namespace {

// next() comes back empty both at the end of the file and at a malformed line, so callers check
// error() to tell the two apart.
std::vector<RecordingLine> readAll(RecordingReader& reader) {
    std::vector<RecordingLine> out;
    while (auto line = reader.next())
        out.push_back(*line);
    return out;
}

TEST(SensorRecording, ReadsReportsAndLidAnglesInOrder) {
    test::TempDir dir;
    const std::string report = "010000000000000001000000ffff0000000000000000";
    // The comment and the blank line yield nothing, which leaves four lines. The carriage return
    // and the extra spaces must not upset the parsing, and two lines may share the time 0.0025.
    test::writeText(dir / "r.txt", "# pelmix sensor recording 1\n\n0 lid 110\n0.00125 gyro " + report +
                                       "\r\n  0.0025   accel " + report + "\n0.0025 lid 65535\n");
    RecordingReader reader(dir / "r.txt");
    const auto lines = readAll(reader);
    EXPECT_EQ(reader.error(), std::nullopt);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].device, RecordingLine::Device::Lid);
    EXPECT_EQ(lines[0].lidAngle, 110);
    EXPECT_EQ(lines[1].device, RecordingLine::Device::Gyro);
    EXPECT_EQ(lines[1].time, 0.00125);
    EXPECT_EQ(lines[1].report[0], 0x01);
    EXPECT_EQ(lines[1].report[8], 0x01);
    // Two digits make a byte, so the ffff at digits 24 to 27 fills bytes 12 and 13.
    EXPECT_EQ(lines[1].report[12], 0xFF);
    EXPECT_EQ(lines[2].device, RecordingLine::Device::Accel);
    EXPECT_EQ(lines[3].lidAngle, 65535);
    for (const RecordingLine& line : lines) {
        test::writeText(dir / "one.txt", formatRecordingLine(line) + "\n");
        RecordingReader again(dir / "one.txt");
        EXPECT_EQ(again.next(), line);
    }
}

TEST(SensorRecording, AMalformedLineNamesTheFileAndLine) {
    // Its time of 0.1 makes a following 0.05 too early, while 0.2 passes and leaves the rest of
    // that line to be judged.
    const std::string good = "0.1 gyro " + std::string(44, '0') + "\n";
    struct Case {
        std::string line;
        std::string message;
    };
    const std::vector<Case> cases{
        {"0.2 gyro", "expected \"<t> gyro|accel <44 hex digits>\" or \"<t> lid <degrees>\""},
        {"0.2 gyro 00 11", "expected \"<t> gyro|accel <44 hex digits>\" or \"<t> lid <degrees>\""},
        {"x gyro " + std::string(44, '0'), "bad time \"x\""},
        {"nan gyro " + std::string(44, '0'), "bad time \"nan\""},
        {"inf gyro " + std::string(44, '0'), "bad time \"inf\""},
        {"1e308 gyro " + std::string(44, '0'), "time 1e308 is later than 4000000000 s"},
        {"4000000000.5 lid 3", "time 4000000000.5 is later than 4000000000 s"},
        {"-1 lid 3", "bad time \"-1\""},
        {"0.05 lid 3", "time 0.05 is earlier than the line before"},
        {"0.2 accel " + std::string(42, '0'), "a report needs 44 hex digits, not 42"},
        {"0.2 accel " + std::string(43, '0') + "g", "bad hex digit in report"},
        {"0.2 lid 110.5", "bad lid angle \"110.5\""},
        {"0.2 lid 70000", "bad lid angle \"70000\""},
        {"0.2 magnet 1", "unknown device \"magnet\""},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The comment counts as a line, so the bad one is number 3. The good line after it must
        // stay unread.
        test::writeText(dir / "bad.txt", "# comment\n" + good + c.line + "\n" + good);
        RecordingReader reader(dir / "bad.txt");
        EXPECT_EQ(readAll(reader).size(), 1u);
        EXPECT_EQ(reader.error(), (dir / "bad.txt").string() + ":3: " + c.message);
        EXPECT_FALSE(reader.next());
    }
    RecordingReader missing(dir / "missing.txt");
    EXPECT_FALSE(missing.next());
    EXPECT_EQ(missing.error(), (dir / "missing.txt").string() + ": cannot be read (No such file or directory)");
    // On Linux a directory can be opened for reading and only the read itself fails, so that
    // failure has to be reported too.
    RecordingReader folder(dir.path());
    EXPECT_FALSE(folder.next());
    EXPECT_EQ(folder.error(), dir.path().string() + ": cannot be read (Is a directory)");
}

} // namespace
} // namespace pelmix::hid
