// Access to the motion sensor's HID devices: listing, opening, timestamped input reports and feature reports.
//
// A host is used only on the sensor reader's thread, except wake(), which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix::hid {

// One HID device the host offers, with what its report descriptor says about it.
struct Service {
    std::string id;                                 // the device node (hidraw) or the device's name (replay)
    std::optional<std::int64_t> usagePage;          // of the first top-level collection
    std::optional<std::int64_t> usage;              // of the first top-level collection
    std::optional<std::int64_t> maxInputReportSize; // bytes of the largest input report, report ID included

    bool operator==(const Service&) const = default;
};

// Why a listed device could not be opened.
struct OpenFailure {
    std::string reason;     // the system's words ("Permission denied")
    bool denied = false;    // the user lacks the right to read the device node
    std::string accessRule; // when denied: a rule that grants the logged-in user access, if one can be built
    std::string ruleFile;   // where that rule belongs

    bool operator==(const OpenFailure&) const = default;
};

// An open device; closed when destroyed.
class Device {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;

    // Feature report `reportID` into `buffer` (byte 0 is the report ID): the number of bytes that came back, or
    // none when the request failed.
    virtual std::optional<std::size_t> featureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer) = 0;
};

// One input report: the bytes read and the monotonic clock's ticks (nanoseconds) when it arrived.
using ReportCallback = std::function<void(std::span<const std::uint8_t> report, std::uint64_t timestamp)>;

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    // A property of the sensor's driver. Linux has no counterpart: the write is recorded and has no effect.
    virtual void setDriverProperty(std::string_view key, std::int64_t value) = 0;
    // The devices on offer, in a stable order; empty when they cannot be listed.
    virtual std::vector<Service> services() = 0;
    // Opens a listed device; none when it cannot be opened.
    virtual std::unique_ptr<Device> open(const Service& service) = 0;
    // Why the latest open() that returned none failed; none when the host cannot say.
    virtual std::optional<OpenFailure> lastOpenFailure() const { return std::nullopt; }
    // From now on runFor() reads the device's input reports into `buffer` (owned by the caller, alive until
    // unschedule) and hands each to `callback`.
    virtual void schedule(Device& device, std::span<std::uint8_t> buffer, ReportCallback callback) = 0;
    virtual void unschedule(Device& device) = 0;
    // Delivers the scheduled devices' reports for `seconds`, on the calling thread.
    virtual void runFor(double seconds) = 0;
    virtual void sleepFor(double seconds) = 0;
    // Ends the current runFor() or sleepFor() early; from any thread.
    virtual void wake() = 0;
};

// The replay backend when PELMIX_SENSOR_REPLAY names a recording, else hidraw. `problem` receives the replay's
// errors ("file:line: message"), on the reader's thread.
std::unique_ptr<Host> makeHost(std::function<void(const std::string&)> problem);

} // namespace pelmix::hid
