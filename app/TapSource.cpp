#include "app/TapSource.h"

namespace pelmix {

TapSource::TapSource(Scheduler& scheduler, TapDetector& detector, IMUReader& imu)
    : scheduler_(scheduler), detector_(detector), imu_(imu) {}

void TapSource::start(std::function<void(const TapEvent&)> handle) {
    detector_.lidAngle = [&imu = imu_] { return imu.lidAngle(); };
    // The detector reports on the reader's thread; the tap is handled on the main thread, while this lives.
    detector_.onTap = [handle = lifetime_.guarded(std::move(handle)), &scheduler = scheduler_](const TapEvent& event) {
        scheduler.post([handle, event]() mutable { handle(event); });
    };
    imu_.onSample = [&detector = detector_](IMUReader::Kind kind, double time, const Vec3& value) {
        detector.process(kind, time, value);
    };
    imu_.start();
}

} // namespace pelmix
