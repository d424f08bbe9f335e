// Where the taps come from: the motion-sensor reader's samples go into the tap detector on the reader's thread
// ("Pelmix.IMU"), and each tap the detector reports is handed to the main thread through the scheduler.
#pragma once

#include "engine/detector/TapDetector.h"
#include "engine/sensor/IMUReader.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"

#include <functional>

namespace pelmix {

class TapSource {
public:
    // `scheduler`, `detector` and `imu` must outlive the source.
    TapSource(Scheduler& scheduler, TapDetector& detector, IMUReader& imu);
    TapSource(const TapSource&) = delete;
    TapSource& operator=(const TapSource&) = delete;

    // Hooks the detector to the reader (the lid angle too) and its taps to `handle` on the main thread, while
    // this lives; then starts the reader.
    void start(std::function<void(const TapEvent&)> handle);

private:
    Scheduler& scheduler_;
    TapDetector& detector_;
    IMUReader& imu_;
    Lifetime lifetime_;
};

} // namespace pelmix
