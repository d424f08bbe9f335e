// The sensor status that the menu panel and the settings window show, refreshed four times a second.
#pragma once

#include <optional>
#include <string>

namespace pelmix {

struct SensorStatus {
    // Reports per second above which the sensor counts as streaming, and below which as stopped.
    static constexpr double kStreamingRate = 500;
    static constexpr double kStoppedRate = 50;
    // Seconds without a report after which the published rate is 0: the detector measures only as reports arrive.
    static constexpr double kSilence = 1.0;

    double rate = 0; // gyroscope reports per second
    std::optional<int> lid;
    double noise = 0;     // °/s
    double threshold = 0; // °/s
    std::optional<std::string> error;
    bool accessibility = false;

    bool operator==(const SensorStatus&) const = default;
};

// The rate to publish: the measured one while reports arrive, 0 once none came for kSilence seconds (or none yet).
inline double publishedRate(double measured, std::optional<double> lastSample, double now) {
    return lastSample && now - *lastSample <= SensorStatus::kSilence ? measured : 0;
}

} // namespace pelmix
