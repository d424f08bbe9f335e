// Reads the built-in motion sensor: opens the accelerometer, the gyroscope and the lid-angle device, decodes every
// 22-byte input report into a timestamped three-axis sample for the sink, polls the lid angle every 0.05 s and
// reopens everything when no report has arrived for 2.5 s (at most once every 5 s). All of it runs on one thread,
// "Pelmix.IMU".
#pragma once

#include "engine/records/TapSample.h"
#include "engine/sensor/Clock.h"
#include "platform/hid/Hid.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace pelmix {

class IMUReader {
public:
    enum class Kind { accel, gyro };

    struct OpenError {
        std::string description;
        std::string advice; // how to grant access, when the sensor's node may not be read; else empty
    };

    static constexpr const char* kNoSensorText =
        "No motion sensor found. Pelmix needs an M2-or-later MacBook, or an M1 Pro/Max.";
    static constexpr std::size_t kReportSize = 22;

    // Reads the devices of `host` (the composition root chooses it: hid::makeHost); `clock` must outlive the
    // reader.
    IMUReader(std::unique_ptr<hid::Host> host, const Clock& clock);
    ~IMUReader();
    IMUReader(const IMUReader&) = delete;
    IMUReader& operator=(const IMUReader&) = delete;

    // Called on the reader's thread for every accepted report, with the report time in monotonic seconds. Set it
    // before start().
    std::function<void(Kind kind, double time, const Vec3& value)> onSample;

    // Starts the reader thread once; later calls do nothing.
    void start();
    // Ends the thread and closes the devices; the reader does not start again.
    void stop();

    // Whole degrees; none until the first successful poll.
    std::optional<int> lidAngle() const;
    // The text of the last failed open; none when the last open succeeded.
    std::optional<std::string> error() const;
    // Monotonic seconds of the last accepted report, on the reader's clock; none before the first.
    std::optional<double> lastSampleTime() const;
    // The reader's clock now, to compare with lastSampleTime().
    double now() const { return clock_.now(); }

    // The three signed 32-bit little-endian values at bytes 6, 10 and 14, divided by 65536; none for a report that
    // is not 22 bytes long.
    static std::optional<Vec3> decode(std::span<const std::uint8_t> report);
    // The error of a sensor whose node `node` was found but not opened.
    static OpenError refusedError(const std::string& node, const hid::OpenFailure& failure);

private:
    struct OpenDevice {
        Kind kind;
        std::unique_ptr<std::uint8_t[]> buffer; // declared first so the device closes before it goes
        std::unique_ptr<hid::Device> device;
    };

    void run();
    void pass(double& reopenAt, std::span<std::uint8_t> lidReport);
    std::optional<OpenError> open();
    void closeAll();
    void handleReport(Kind kind, std::span<const std::uint8_t> report, std::uint64_t timestamp);

    std::unique_ptr<hid::Host> host_;
    const Clock& clock_;

    mutable std::mutex lock_; // guards lidAngle_ and error_ only
    std::optional<int> lidAngle_;
    std::optional<std::string> error_;
    std::atomic<double> lastReport_{-1}; // lastSampleTime(); negative before the first report

    // Touched only on the reader thread once it runs.
    bool foundAccel_ = false;
    bool foundGyro_ = false;
    double lastSample_ = 0;
    double tick_ = 0;
    std::vector<OpenDevice> devices_;
    std::unique_ptr<hid::Device> lidDevice_;

    std::mutex threadLock_;
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> stopping_{false};
};

} // namespace pelmix
