// The running calibration: the zones asked for, how far it got, and the verdict on the last tap.
#pragma once

#include "engine/records/Grid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct CalibrationState {
    struct Phase {
        enum class Kind { noise, taps, noisePrompt, training, done };
        Kind kind = Kind::taps;
        double until = 0; // wall-clock end of not-a-tap recording; only for `noise`

        static Phase noise(double until) { return {Kind::noise, until}; }
        static Phase taps() { return {Kind::taps}; }
        static Phase noisePrompt() { return {Kind::noisePrompt}; }
        static Phase training() { return {Kind::training}; }
        static Phase done() { return {Kind::done}; }

        bool operator==(const Phase& other) const {
            return kind == other.kind && (kind != Kind::noise || until == other.until);
        }
    };

    struct Flash {
        enum class Kind { recorded, ignored };
        Kind kind = Kind::recorded;
        std::string text; // the zone label when recorded, the reason when ignored

        bool operator==(const Flash&) const = default;
    };

    Grid grid;
    std::int64_t perZone = 15;
    std::vector<std::string> sequence;
    std::int64_t position = 0;
    Phase phase;
    std::optional<Flash> flash;
    std::int64_t flashID = 0;
    std::optional<double> lastStrength;
    std::int64_t strengthID = 0;
    std::vector<std::int64_t> recordedIDs;

    bool operator==(const CalibrationState&) const = default;

    // The zone to tap now: only in the taps phase, while the sequence lasts.
    std::optional<std::string> target() const;
    // How many entries from `position` on equal the target, the target included; 0 without a target.
    std::int64_t remainingInBlock() const;
};

} // namespace pelmix
