// Owns the published sensor status, its 0.25 s refresh with the sensor's log lines, and the once-a-second status
// file.
#pragma once

#include "actions/GuardControl.h"
#include "actions/Permissions.h"
#include "app/CalibrationFlow.h"
#include "app/Observed.h"
#include "app/SensorStatus.h"
#include "app/TapRoad.h"
#include "app/Training.h"
#include "engine/detector/TapDetector.h"
#include "engine/sensor/IMUReader.h"
#include "platform/scheduler/Scheduler.h"

#include <QObject>

#include <filesystem>
#include <functional>

namespace pelmix {

class StatusPublisher : public QObject {
    Q_OBJECT

public:
    struct Services {
        Scheduler* scheduler = nullptr;
        TapDetector* detector = nullptr;
        IMUReader* imu = nullptr;
        Permissions* permissions = nullptr;
        GuardControl* guard = nullptr;
        std::filesystem::path statusFile;  // "status.json" in the data directory
        std::function<double()> wallClock; // seconds since 1970
        long pid = 0;
        // What the status file shows besides the sensor status.
        const AppConfig* config = nullptr;
        const Samples* samples = nullptr;
        const Training* training = nullptr;
        const CalibrationFlow* calibration = nullptr;
        const TapRoad* road = nullptr;
    };

    explicit StatusPublisher(Services services);
    ~StatusPublisher() override;

    const SensorStatus& status() const { return status_; }
    // Starts the refresh.
    void start();
    // One refresh: the sensor status measured now, logged where it changed; every fourth also writes the file.
    void refresh();
    // Publishes `status` as a refresh does.
    void publish(SensorStatus status);
    void writeStatusFile() const;

Q_SIGNALS:
    void statusChanged();

private:
    Services services_;
    SensorStatus status_;
    std::int64_t heartbeat_ = 0;
    Scheduler::TimerID timer_ = 0;
};

} // namespace pelmix
