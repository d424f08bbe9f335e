// One entry of the recent-taps list: what became of a detected or replayed tap.
#pragma once

#include "engine/records/TapSample.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

struct TapRecord {
    enum class Outcome { acted, rejected, ignored, recorded, guarded, untrained };

    std::int64_t id = 0; // the tap event's id
    double date = 0;     // wall clock, seconds since 1970
    Outcome outcome = Outcome::ignored;
    std::optional<std::string> label; // predicted zone, calibration target or "noise"
    std::optional<double> confidence;
    std::string detail; // the action's title or failure, or why nothing was done
    double peakG = 0;
    double peakA = 0;
    std::optional<int> lid;
    Window gyro;

    // Records are told apart by id alone.
    bool operator==(const TapRecord& other) const { return id == other.id; }
};

// "acted", "rejected", ... as written in the log and the status file.
std::string_view outcomeName(TapRecord::Outcome outcome);

} // namespace pelmix
