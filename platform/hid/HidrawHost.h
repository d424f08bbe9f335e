// The Linux hidraw interface: devices from /sys/class/hidraw, reports by poll() and read() on /dev/hidrawN, read
// in batches once per read period (ReportStamper.h gives their times).
#pragma once

#include "platform/hid/Hid.h"

#include <filesystem>
#include <functional>
#include <utility>

namespace pelmix::hid {

class HidrawHost final : public Host {
public:
    // open(2) of a device node: a descriptor, or -1 with errno set.
    using OpenNode = std::function<int(const char* path, int flags)>;

    // `sysClass` lists the devices (hidrawN/device/report_descriptor), `devDir` holds their nodes; `openNode`
    // opens them (open(2) unless a test stands in).
    explicit HidrawHost(std::filesystem::path sysClass = "/sys/class/hidraw", std::filesystem::path devDir = "/dev",
                        OpenNode openNode = {});
    ~HidrawHost() override;

    void setDriverProperty(std::string_view key, std::int64_t value) override;
    std::vector<Service> services() override;
    std::unique_ptr<Device> open(const Service& service) override;
    std::optional<OpenFailure> lastOpenFailure() const override { return lastOpenFailure_; }
    void schedule(Device& device, std::span<std::uint8_t> buffer, ReportCallback callback) override;
    void unschedule(Device& device) override;
    void runFor(double seconds) override;
    void sleepFor(double seconds) override;
    void wake() override;

    // The driver property writes so far, oldest first.
    std::vector<std::pair<std::string, std::int64_t>> driverProperties() const { return driverProperties_; }

private:
    struct Scheduled;
    void waitFor(double seconds, bool deliver);
    void readAll();

    std::filesystem::path sysClass_;
    std::filesystem::path devDir_;
    OpenNode openNode_;
    std::optional<OpenFailure> lastOpenFailure_;
    int wakeFd_ = -1; // eventfd that ends a poll() early
    std::vector<std::pair<std::string, std::int64_t>> driverProperties_;
    std::vector<Scheduled> scheduled_;
    std::uint64_t lastRead_ = 0; // monotonic nanoseconds of the last read pass, or of the wait's start after it
};

} // namespace pelmix::hid
