// Plays a sensor recording in place of the hardware: an accelerometer (page 0xFF00, usage 3), a gyroscope (usage 9),
// both with 22-byte input reports, and a lid device (page 0x20, usage 0x8A) whose feature report 1 answers the
// recording's latest lid angle.
//
// Reports are delivered the way the hidraw backend reads them: once per 10 ms read period, the reports due by then
// together, stamped from the read time backwards (ReportStamper.h); the start is the first use of the host. A
// replay may instead deliver each report at start + its time, stamped with that time. At a malformed line the
// replay stops and reports "file:line: message".
//
// A fast replay passes a gap without reports in real-time steps until the devices have been scheduled again (the
// reader's reopen after a stall), then moves straight to the next line's time, so a gap of any length costs a
// bounded number of waits.
#pragma once

#include "platform/hid/Hid.h"
#include "platform/hid/ReportStamper.h"
#include "platform/hid/SensorRecording.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace pelmix::hid {

class ReplayHost final : public Host {
public:
    // Time that moves only when set: a fast replay moves it straight to the end of each wait, or across a gap.
    struct ManualTime {
        std::function<double()> now;     // monotonic seconds
        std::function<void(double)> set; // moves now() on to this time
    };

    enum class Delivery {
        batched,    // as the hardware is read
        eachReport, // at the recording's own times
    };

    // Real time, on the monotonic clock.
    explicit ReplayHost(const std::filesystem::path& recording,
                        std::function<void(const std::string&)> problem = nullptr,
                        Delivery delivery = Delivery::batched);
    // As fast as possible against `time`. Once the recording has ended, waits block until wake(), so time stops
    // where the recording ends. Tools and tests see the recording's own times unless they ask for batches.
    ReplayHost(const std::filesystem::path& recording, ManualTime time,
               std::function<void(const std::string&)> problem = nullptr, Delivery delivery = Delivery::eachReport);
    ~ReplayHost() override;
    ReplayHost(const ReplayHost&) = delete;
    ReplayHost& operator=(const ReplayHost&) = delete;

    void setDriverProperty(std::string_view key, std::int64_t value) override;
    std::vector<Service> services() override;
    std::unique_ptr<Device> open(const Service& service) override;
    void schedule(Device& device, std::span<std::uint8_t> buffer, ReportCallback callback) override;
    void unschedule(Device& device) override;
    void runFor(double seconds) override;
    void sleepFor(double seconds) override;
    void wake() override;

    // The recording has been played to its end or to a malformed line.
    bool finished() const;
    void waitUntilFinished() const;
    std::optional<std::string> error() const;

private:
    class ReplayDevice;
    struct Sink {
        std::span<std::uint8_t> buffer;
        ReportCallback callback;
        const Device* device = nullptr;
        ReportStamper stamper{};
    };

    double now() const;
    // False when woken before `t`.
    bool waitUntil(double t);
    void play(double seconds);
    // Hands the lines read together at `readAt` (seconds) to their devices, each device's oldest first.
    void deliver(const std::vector<RecordingLine>& lines, double readAt);
    void markFinished();

    RecordingReader reader_;
    Delivery delivery_ = Delivery::batched;
    std::optional<double> lastRead_; // when the last batch was read
    std::optional<ManualTime> manual_;
    std::function<void(const std::string&)> problem_;
    std::optional<double> origin_;
    std::optional<RecordingLine> next_;
    std::optional<int> lidAngle_;        // what the lid device answers now
    std::optional<double> lastReportAt_; // when the last report reached a scheduled device
    double scheduledAt_ = 0;             // when a device was last scheduled
    Sink sinks_[2];                      // gyro, accel
    std::vector<RecordingLine> batch_;   // the lines being delivered
    int wakeFd_ = -1;                    // an eventfd that wake() signals, for real-time waits

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool woken_ = false;
    bool finished_ = false;
    std::optional<std::string> error_;
};

} // namespace pelmix::hid
