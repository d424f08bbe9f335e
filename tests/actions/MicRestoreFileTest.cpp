#include "actions/MicRestoreFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pelmix::MicRestoreFile {
namespace {

using Json = nlohmann::json;

constexpr double kNow = 1'700'000'000; // seconds since 1970

Record record(std::string uid, std::optional<std::uint32_t> mute, std::vector<Volume> volumes, double seen = kNow) {
    return {std::move(uid), mute, std::move(volumes), seen};
}

TEST(MicRestoreFile, DecodingKeepsOnlyRecordsOfTheRightShapeAndRange) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Record> usable;
        bool problem; // the file, or a record of it, cannot be used, and the decoding says why
    };
    const std::vector<Case> cases = {
        {"not JSON", "[{\"uid\":", {}, true},
        {"not an array", R"({"uid":"mic1","volumes":[]})", {}, true},
        {"record without volumes", R"([{"uid":"mic1","mute":0}])", {}, true},
        {"uid not a text", R"([{"uid":7,"volumes":[]}])", {}, true},
        {"mute beyond 32 bits", R"([{"uid":"mic1","mute":4294967296,"volumes":[]}])", {}, true},
        {"negative element", R"([{"uid":"mic1","volumes":[{"element":-1,"value":0.5}]}])", {}, true},
        {"element not whole", R"([{"uid":"mic1","volumes":[{"element":1.5,"value":0.5}]}])", {}, true},
        {"value not a number", R"([{"uid":"mic1","volumes":[{"element":0,"value":"NaN"}]}])", {}, true},
        {"truncated", R"([{"uid":"mic1","mute":0,"volumes":[{"element":0,"val)", {}, true},
        {"a bad record spoils the whole file",
         R"([{"uid":"mic2","mute":0,"volumes":[]},{"uid":"mic1","volumes":[{"element":0}]}])",
         {},
         true},
        {"volumes in the record's order, unknown keys ignored",
         R"([{"volumes":[{"element":1,"value":0.25,"x":1},{"element":0,"value":0.5}],"uid":"mic1","mute":1,"y":2}])",
         {record("mic1", 1, {{1, 0.25f}, {0, 0.5f}})},
         false},
        {"the first of two records for a device wins",
         R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic1","mute":1,"volumes":[]}])",
         {record("mic1", 0, {})},
         true},
        {"records in the file's order",
         R"([{"uid":"gone","mute":0,"volumes":[]},{"uid":"mic1","volumes":[{"element":2,"value":1}]}])",
         {record("gone", 0, {}), record("mic1", std::nullopt, {{2, 1.0f}})},
         false},
        {"a null mute is none",
         R"([{"uid":"mic1","mute":null,"volumes":[]}])",
         {record("mic1", std::nullopt, {})},
         false},
        {"a record with a negative value is left out, the others kept",
         R"([{"uid":"mic1","volumes":[{"element":0,"value":-0.5}]},{"uid":"mic2","mute":0,"volumes":[]}])",
         {record("mic2", 0, {})},
         true},
        {"an empty uid", R"([{"uid":"","mute":0,"volumes":[]}])", {}, true},
        {"a volume of 30000", R"([{"uid":"mic1","volumes":[{"element":0,"value":30000}]}])", {}, true},
        {"a volume just above 1.0", R"([{"uid":"mic1","volumes":[{"element":1,"value":1.01}]}])", {}, true},
        {"a volume of exactly 1.0",
         R"([{"uid":"mic1","volumes":[{"element":1,"value":1.0}]}])",
         {record("mic1", std::nullopt, {{1, 1.0f}})},
         false},
        {"element 99", R"([{"uid":"mic1","volumes":[{"element":99,"value":0.5}]}])", {}, true},
        {"a mute other than 0 or 1", R"([{"uid":"mic1","mute":2,"volumes":[]}])", {}, true},
        {"over 1 MiB", "[" + std::string(kMaxBytes, ' ') + "]", {}, true},
        {"exactly 1 MiB", "[" + std::string(kMaxBytes - 2, ' ') + "]", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(c.text, kNow);
        EXPECT_EQ(decoded.usable, c.usable);
        EXPECT_EQ(decoded.problem.has_value(), c.problem) << decoded.problem.value_or("");
    }
    EXPECT_EQ(decode("[" + std::string(kMaxBytes, ' ') + "]", kNow).problem, "larger than 1048576 bytes");
}

TEST(MicRestoreFile, ARecordWithoutAUsableTimeOfItsOwnIsSeenNow) {
    struct Case {
        const char* name;
        Json seen; // null: no "seen" key
        double decoded;
    };
    const std::vector<Case> cases = {
        {"a time before now", kNow - 3600, kNow - 3600},
        {"a record of an older file, without a time", nullptr, kNow},
        {"a time that is not a number", "monday", kNow},
        {"a time in the future", kNow + 30 * 24 * 3600, kNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json item = {{"uid", "gone"}, {"mute", 0}, {"volumes", Json::array()}};
        if (!c.seen.is_null())
            item["seen"] = c.seen;
        const Decoded decoded = decode(Json::array({item}).dump(), kNow);
        ASSERT_EQ(decoded.usable.size(), 1u);
        EXPECT_EQ(decoded.usable[0].seen, c.decoded);
        EXPECT_FALSE(decoded.problem);
    }
}

TEST(MicRestoreFile, EncodingIsCompactCapsVolumesAtTheRangeAndDecodesToTheSameFloats) {
    const float odd = 0.1234567f;
    const std::vector<Record> records = {record("mic1", 0, {{0, odd}, {1, odd}}, kNow - 60),
                                         record("usb", std::nullopt, {{0, 1.5f}})};
    const std::string text = encode(records);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    auto volume = [](unsigned element, double value) { return Json{{"element", element}, {"value", value}}; };
    const Json expected =
        Json::array({Json{{"uid", "mic1"},
                          {"seen", kNow - 60},
                          {"mute", 0},
                          {"volumes", Json::array({volume(0, double(odd)), volume(1, double(odd))})}},
                     Json{{"uid", "usb"}, {"seen", kNow}, {"volumes", Json::array({volume(0, 1.0)})}}});
    EXPECT_EQ(Json::parse(text), expected);
    const Decoded back = decode(text, kNow);
    ASSERT_EQ(back.usable.size(), 2u);
    EXPECT_EQ(back.usable[0], records[0]) << "the same floats";
    EXPECT_EQ(back.usable[1].volumes, (std::vector<Volume>{{0, kMaxStoredVolume}})) << "a boosted volume at 100 %";
    EXPECT_EQ(back.usable[1].mute, std::nullopt);
    EXPECT_FALSE(back.problem);
}

} // namespace
} // namespace pelmix::MicRestoreFile
