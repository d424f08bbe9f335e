/*
 * Converts between the recovery file's JSON text and its records, keeping no state between calls.
 * Decoding judges in two grades: a wrong shape anywhere refuses the whole text, while a
 * well-formed record with values out of range costs only that record. Encoding clamps volumes to
 * the range that decoding accepts.
 */
#include "actions/MicRestoreFile.h"

#include "platform/audio/AudioInputs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace pelmix::MicRestoreFile {
namespace {

using Json = nlohmann::json;

// A whole number in 0…4294967295, or nullopt when `value` is anything else.
std::optional<std::uint32_t> asUInt32(const Json& value) {
    // The parser stores a whole number without a minus sign as unsigned, so 4294967296 ends here
    // and yields nullopt, while -1 goes to the signed branch. A fraction such as 1.0 matches
    // neither.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
}

} // namespace

Decoded decode(const std::string& text, double now) {
    Decoded out;
    if (text.size() > kMaxBytes) {
        out.problem = "larger than " + std::to_string(kMaxBytes) + " bytes";
        return out;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // fails the check below.
    const Json json = Json::parse(text, nullptr, false);
    // Also drops records accepted earlier in the loop, so a misshapen last record leaves nothing
    // usable.
    auto whole = [&](const char* why) {
        out.usable.clear();
        out.problem = why;
        return out;
    };
    if (!json.is_array())
        return whole("not a list of microphone records");
    std::set<std::string> seen;
    for (const Json& item : json) {
        if (!item.is_object())
            return whole("a record is not an object");
        auto uid = item.find("uid");
        auto volumes = item.find("volumes");
        if (uid == item.end() || !uid->is_string() || volumes == item.end() || !volumes->is_array())
            return whole("a record lacks its uid or volumes");
        Record s;
        s.uid = uid->get<std::string>();
        // Files written before records carried the time are as good as seen now.
        s.seen = now;
        // With `now` at 1000, a stored 400 stays 400 and 5000 becomes 1000.
        if (auto seen = item.find("seen");
            seen != item.end() && seen->is_number() && std::isfinite(seen->get<double>()))
            s.seen = std::min(seen->get<double>(), now);
        if (auto mute = item.find("mute"); mute != item.end() && !mute->is_null()) {
            // A mute of 2 passes here and costs only its record below; -1 refuses the file.
            s.mute = asUInt32(*mute);
            if (!s.mute)
                return whole("a mute is not a whole number in range");
        }
        // Gathered in a flag instead of skipping at once, so the remaining volumes still have
        // their shape checked.
        bool usable = !s.uid.empty() && (!s.mute || *s.mute <= 1);
        for (const Json& v : *volumes) {
            if (!v.is_object())
                return whole("a volume is not an object");
            auto element = v.find("element");
            auto value = v.find("value");
            if (element == v.end() || value == v.end() || !value->is_number())
                return whole("a volume lacks its element or value");
            const auto e = asUInt32(*element);
            if (!e)
                return whole("an element is not a whole number in range");
            // The range is checked before narrowing: 1.00000001 is refused, though as a float it
            // would round to 1.
            const double number = value->get<double>();
            usable =
                usable && *e <= kMaxAudioChannels && std::isfinite(number) && number >= 0 && number <= kMaxStoredVolume;
            s.volumes.push_back({*e, static_cast<float>(number)});
        }
        if (!usable) {
            out.problem = "the record for \"" + s.uid + "\" holds values out of range";
            continue;
        }
        // Reached only by usable records, so one out of range does not block a later good record
        // of the same device.
        if (!seen.insert(s.uid).second) {
            out.problem = "a second record for \"" + s.uid + "\"";
            continue; // the first record of a device wins
        }
        out.usable.push_back(std::move(s));
    }
    return out;
}

std::string encode(const std::vector<Record>& records) {
    Json out = Json::array();
    for (const Record& s : records) {
        Json item = {{"uid", s.uid}, {"seen", s.seen}};
        if (s.mute)
            item["mute"] = *s.mute;
        // Widening a float to double is exact, so decoding gets the same float back.
        Json volumes = Json::array();
        // A microphone boosted past 100 % is put back at 100 % from the file, whose range ends there.
        for (const Volume& v : s.volumes)
            volumes.push_back(
                {{"element", v.element}, {"value", static_cast<double>(std::min(v.value, kMaxStoredVolume))}});
        item["volumes"] = std::move(volumes);
        out.push_back(std::move(item));
    }
    return out.dump();
}

} // namespace pelmix::MicRestoreFile
