// "mic-restore.json", the microphone muter's recovery file: one compact JSON list with a record per microphone,
// {"uid": the sound server's unique id, "mute": the mute switch, 0 or 1 (absent: none to restore), "seen": when the
// server last listed it (seconds since 1970), "volumes": [{"element": 0 for the whole volume, 1… per channel,
// "value": 0.0 to 1.0}]}. Decoding trusts nothing it reads: the size, every type, every range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmix::MicRestoreFile {

constexpr std::size_t kMaxBytes = 1u << 20; // a larger recovery file is not one we wrote
constexpr float kMaxStoredVolume = 1.0f;    // the record's range is 0.0 to 1.0

struct Volume {
    unsigned element = 0;
    float value = 0;

    bool operator==(const Volume&) const = default;
};

struct Record {
    std::string uid;
    std::optional<std::uint32_t> mute;
    std::vector<Volume> volumes;
    double seen = 0; // when the server last listed the device, in seconds since 1970

    bool operator==(const Record&) const = default;
};

struct Decoded {
    std::vector<Record> usable;
    std::optional<std::string> problem; // why the file, or some record of it, cannot be used
};

// The usable records of `text`, the first of each device. A file too large, not JSON, or with a record of the wrong
// shape yields none; a record holding values out of range, or a second one for a device, is left out. Either says
// why in `problem`. Records without a usable time of their own, or with one after `now`, are taken as seen `now`.
Decoded decode(const std::string& text, double now);
// The compact text of `records`, in their order; a volume above kMaxStoredVolume is written as kMaxStoredVolume.
std::string encode(const std::vector<Record>& records);

} // namespace pelmix::MicRestoreFile
