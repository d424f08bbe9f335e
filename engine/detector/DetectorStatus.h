// The detector's last measured rates, noise level and threshold.
#pragma once

namespace pelmix {

struct DetectorStatus {
    double gyroRate = 0;  // samples per second over the last interval of at least 1 s
    double accelRate = 0; // over the same interval
    double noise = 0;     // °/s
    double threshold = 0; // °/s

    bool operator==(const DetectorStatus&) const = default;
};

} // namespace pelmix
