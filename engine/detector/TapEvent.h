// One detected tap with its sensor windows, as the detector hands it to the application.
#pragma once

#include "engine/records/TapSample.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmix {

struct TapEvent {
    std::int64_t id = 0; // 1, 2, 3 … per detector; replayed test taps use numbers above 1000000
    double time = 0;     // monotonic seconds of the trigger sample
    double date = 0;     // wall clock when the event was emitted, seconds since 1970
    Window g;            // gyroscope, high-pass filtered, °/s: 160 rows at 800 per second, the trigger on row 24
    Window a;            // accelerometer on the same grid
    double peakG = 0;    // largest row magnitude of g, °/s
    double peakA = 0;    // largest row magnitude of a
    std::optional<int> lid;
    double threshold = 0;                  // °/s when emitted
    double noise = 0;                      // °/s when emitted
    std::optional<std::string> gated;      // "lid moved", or none
    std::optional<std::string> gateDetail; // "lid angle 95° to 98°" with a gate
    double preMotion = 0; // largest filtered gyroscope magnitude 0.33 s to 0.03 s before the trigger, °/s

    bool operator==(const TapEvent&) const = default;
};

} // namespace pelmix
