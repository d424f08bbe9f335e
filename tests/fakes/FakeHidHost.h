// A scripted HID host for reader tests: services, failures, report queues and feature-report answers, all on a
// manual clock. The reader's waits are gated: runUntil(t) lets the reader thread run until the clock reaches t and
// returns once the reader waits again, so a test inspects a reader that stands still.
#pragma once

#include "fakes/ManualClock.h"
#include "platform/hid/Hid.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace pelmix::test {

class FakeHidHost final : public hid::Host {
public:
    explicit FakeHidHost(ManualClock& clock) : clock_(clock) {}

    // Scripting, from the test while the reader stands still.
    void addService(const hid::Service& service, bool opens = true);
    // What lastOpenFailure() says after a service that does not open was asked for (by default: permission denied).
    void setOpenFailure(std::optional<hid::OpenFailure> failure);
    void clearServices();
    // A report of the device opened from `serviceID`, arriving at clock time `time`; lost while no such device is
    // scheduled at that time.
    void queueReport(const std::string& serviceID, double time, std::vector<std::uint8_t> bytes);
    // What feature requests to the device opened from `serviceID` answer: the bytes, or none for a failure.
    void setFeatureAnswer(const std::string& serviceID, std::optional<std::vector<std::uint8_t>> bytes);
    // Lets the reader run until the clock reaches `t`; returns when it waits beyond t (false after 10 s).
    bool runUntil(double t);

    // What the reader did.
    std::vector<std::pair<std::string, std::int64_t>> driverProperties() const;
    std::vector<std::string> opened() const; // service ids, every open in order
    std::vector<std::string> closed() const; // service ids, every close in order
    std::set<std::string> scheduled() const; // service ids of the devices scheduled now

    void setDriverProperty(std::string_view key, std::int64_t value) override;
    std::vector<hid::Service> services() override;
    std::unique_ptr<hid::Device> open(const hid::Service& service) override;
    std::optional<hid::OpenFailure> lastOpenFailure() const override;
    void schedule(hid::Device& device, std::span<std::uint8_t> buffer, hid::ReportCallback callback) override;
    void unschedule(hid::Device& device) override;
    void runFor(double seconds) override { wait(seconds); }
    void sleepFor(double seconds) override { wait(seconds); }
    void wake() override;

private:
    class FakeDevice;
    struct Queued {
        double time;
        std::string serviceID;
        std::vector<std::uint8_t> bytes;
    };
    struct Sink {
        std::string serviceID;
        std::span<std::uint8_t> buffer;
        hid::ReportCallback callback;
    };

    void wait(double seconds);
    void deviceClosed(const std::string& serviceID);

    ManualClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<hid::Service, bool>> services_;
    std::deque<Queued> queue_; // in time order
    std::map<std::string, std::optional<std::vector<std::uint8_t>>> featureAnswers_;
    std::map<const hid::Device*, Sink> sinks_;
    std::vector<std::pair<std::string, std::int64_t>> driverProperties_;
    std::vector<std::string> opened_;
    std::vector<std::string> closed_;
    std::optional<hid::OpenFailure> refusal_ = hid::OpenFailure{"Permission denied", true, {}, {}};
    std::optional<hid::OpenFailure> lastOpenFailure_;
    double limit_ = -1;
    std::optional<double> parkedUntil_; // the end of the wait the reader stands in
    bool woken_ = false;
};

} // namespace pelmix::test
