// The sensor status that the menu panel and the settings window show, refreshed four times a second.
#pragma once

#include <optional>
#include <string>

namespace pelmix {

struct SensorStatus {
    // Reports per second above which the sensor counts as streaming, and below which as stopped.
    static constexpr double kStreamingRate = 500;
    static constexpr double kStoppedRate = 50;

    double rate = 0; // gyroscope reports per second
    std::optional<int> lid;
    double noise = 0;     // °/s
    double threshold = 0; // °/s
    std::optional<std::string> error;
    bool accessibility = false;

    bool operator==(const SensorStatus&) const = default;
};

} // namespace pelmix
