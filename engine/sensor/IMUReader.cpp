/*
 * Runs one thread that opens the motion devices through the HID host, waits in short passes and
 * hands each decoded report to the sink. The thread opens once, then repeats pass(), which also
 * polls the lid and closes and reopens the devices after a silence, and it closes everything
 * before it ends. Reports enter through handleReport(), whose timestamps feed both the stall test
 * and the public last-sample time. Other threads see only the values behind the lock and the
 * atomics, while the device list belongs to the reader thread. The sink must be set before the
 * start, and stopping is final.
 */
#include "engine/sensor/IMUReader.h"

#include "engine/Log.h"
#include "engine/sensor/MachClock.h"

#include <cmath>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pelmix {
namespace {

// The HID usage pages and usages by which open() tells the accelerometer, the gyroscope and the
// lid device apart.
constexpr std::int64_t kVendorPage = 0xFF00;
constexpr std::int64_t kAccelUsage = 3;
constexpr std::int64_t kGyroUsage = 9;
constexpr std::int64_t kSensorPage = 0x20;
constexpr std::int64_t kLidUsage = 0x8A;
constexpr std::size_t kReportBufferSize = 4096;
constexpr std::size_t kLidReportSize = 8;
constexpr double kWait = 0.05;          // s per loop pass
constexpr double kStallAge = 2.5;       // s without a report before a reopen
constexpr double kReopenInterval = 5.0; // s between reopens

// Assembles the bytes as unsigned, so shifting into the top bit is well defined, and then
// reinterprets the sign: bytes 00 00 FF FF give 0xFFFF0000, which is -65536. The caller must make
// sure that bytes `at` to `at` + 3 exist.
std::int32_t int32At(std::span<const std::uint8_t> r, std::size_t at) {
    const std::uint32_t u = static_cast<std::uint32_t>(r[at]) | static_cast<std::uint32_t>(r[at + 1]) << 8 |
                            static_cast<std::uint32_t>(r[at + 2]) << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
    return static_cast<std::int32_t>(u);
}

// The interactive work of the sensor thread: a higher scheduling priority where the system permits it (an
// unprivileged process usually may not lower its nice value), the default otherwise.
void raisePriority() {
    // On Linux a thread id given with PRIO_PROCESS changes that one thread, so the rest of the
    // process keeps its priority. A refusal is ignored because the reader works without the boost.
    [[maybe_unused]] const int result = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
}

} // namespace

IMUReader::IMUReader(std::unique_ptr<hid::Host> host, const Clock& clock) : host_(std::move(host)), clock_(clock) {}

IMUReader::~IMUReader() {
    // The thread uses the members, so it has to be joined before they are destroyed. Destroying a
    // joinable std::thread would also end the process.
    stop();
}

void IMUReader::start() {
    std::lock_guard guard(threadLock_);
    if (started_)
        return;
    started_ = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::exception& e) {
        Log::sensor().error("Motion sensor thread did not start: %{public}s", e.what());
    }
}

void IMUReader::stop() {
    std::lock_guard guard(threadLock_);
    // Marks the reader as started even if it never was, which turns a later start() into a no-op.
    started_ = true;
    // Set before the wake, so that the loop finds the flag when its wait ends early.
    stopping_ = true;
    if (thread_.joinable()) {
        host_->wake();
        // Joins while holding threadLock_, which is fine because the reader thread does not take
        // that lock. Must not be called from the sink: the thread would be joining itself.
        thread_.join();
    }
}

std::optional<int> IMUReader::lidAngle() const {
    std::lock_guard guard(lock_);
    return lidAngle_;
}

std::optional<std::string> IMUReader::error() const {
    std::lock_guard guard(lock_);
    return error_;
}

std::optional<double> IMUReader::lastSampleTime() const {
    // Read without lock_, since the value is a single atomic. The initial -1 stands for no report
    // yet.
    const double t = lastReport_.load();
    return t < 0 ? std::nullopt : std::optional(t);
}

std::optional<Vec3> IMUReader::decode(std::span<const std::uint8_t> report) {
    if (report.size() != kReportSize)
        return std::nullopt;
    // Fixed point with 16 fractional bits: bytes 00 80 01 00 make 98304, and 98304 / 65536 is 1.5.
    // The last value ends at byte 17, inside the 22 bytes checked above.
    return Vec3{int32At(report, 6) / 65536.0, int32At(report, 10) / 65536.0, int32At(report, 14) / 65536.0};
}

IMUReader::OpenError IMUReader::refusedError(const std::string& node, const hid::OpenFailure& failure) {
    OpenError error;
    error.description = "The motion sensor is at " + node +
                        (failure.denied ? ", but this user may not read it (" : ", but it could not be opened (") +
                        failure.reason + ")";
    // Advice needs both a denial and a rule to offer. Any other failure leaves it empty, and run()
    // then logs no notice.
    if (failure.denied && !failure.accessRule.empty())
        error.advice = "To let the logged-in user read the motion sensor, put this line in " + failure.ruleFile +
                       " and run \"udevadm control --reload && udevadm trigger\" as root: " + failure.accessRule;
    return error;
}

void IMUReader::run() {
    // Nothing thrown on this thread may escape it: a failed pass is logged and the loop goes on.
    try {
        ::pthread_setname_np(::pthread_self(), "Pelmix.IMU");
        raisePriority();
        // Needed before any report is handled: handleReport() multiplies by it, and the initial 0
        // would put every sample at time 0.
        tick_ = MachClock::tick();
        if (auto failure = open()) {
            {
                std::lock_guard guard(lock_);
                error_ = failure->description;
            }
            Log::sensor().error("%{public}s", failure->description);
            if (!failure->advice.empty())
                Log::sensor().notice("%{public}s", failure->advice);
        }
    } catch (const std::exception& e) {
        Log::sensor().error("Motion sensor reader: %{public}s", e.what());
    }

    std::uint8_t lidReport[kLidReportSize] = {};
    // Both times start at the present, so a silent sensor is not reopened at once. Started at 100
    // s, the stall test holds after 102.5 s, but the reopen waits until 105 s has passed.
    lastSample_ = clock_.now();
    double reopenAt = lastSample_;
    while (!stopping_) {
        try {
            // The catch blocks sit inside the loop, so a failed pass costs that pass and not the
            // thread.
            pass(reopenAt, lidReport);
        } catch (const std::exception& e) {
            Log::sensor().error("Motion sensor reader: %{public}s", e.what());
        } catch (...) {
            Log::sensor().error("Motion sensor reader: %{public}s", "unknown failure");
        }
    }
    try {
        // Done on this thread because the device list belongs to it. An exception leaving the
        // thread function would terminate the process, so it is swallowed.
        closeAll();
    } catch (...) {
    }
}

void IMUReader::pass(double& reopenAt, std::span<std::uint8_t> lidReport) {
    // With no motion device open there is nothing to run, and the sleep keeps the loop from
    // spinning until the next reopen.
    if (!devices_.empty())
        host_->runFor(kWait);
    else
        host_->sleepFor(kWait);
    // A wake from stop() also ends the wait, and reopening or polling devices at that point would
    // only delay the join.
    if (stopping_)
        return;

    const double now = clock_.now();
    // Both conditions must hold. With the last report at 10 s and no recent reopen, the devices
    // are reopened just after 12.5 s. If they stay silent, lastSample_ does not move, so the
    // second condition spaces the next attempt more than 5 s later.
    if (now - lastSample_ > kStallAge && now - reopenAt > kReopenInterval) {
        const auto age = static_cast<long>(std::trunc(now - lastSample_));
        Log::sensor().notice("Reopening motion sensor (%{public}s)", "no data for " + std::to_string(age) + " s");
        closeAll();
        const std::optional<OpenError> failure = open();
        {
            std::lock_guard guard(lock_);
            // Replaces the old text either way, so a successful reopen also clears an earlier
            // error.
            error_ = failure ? std::optional(failure->description) : std::nullopt;
        }
        reopenAt = now;
    }

    if (lidDevice_) {
        const auto n = lidDevice_->featureReport(1, lidReport);
        // Bytes 1 and 2 are read below, hence at least 3. A failed or short reading keeps the last
        // angle.
        if (n && *n >= 3) {
            std::lock_guard guard(lock_);
            // Low byte first: bytes 4 and 1 give 4 + 256 = 260.
            lidAngle_ = lidReport[1] + 256 * lidReport[2];
        }
    }
}

std::optional<IMUReader::OpenError> IMUReader::open() {
    // Switches the sensor driver on; Linux has no such properties, so the HID layer records the writes only.
    host_->setDriverProperty("SensorPropertyReportingState", 1);
    host_->setDriverProperty("SensorPropertyPowerState", 1);
    host_->setDriverProperty("ReportInterval", 1000);

    // The first sensor device that was found but could not be opened, and why.
    std::optional<OpenError> refused;
    for (const hid::Service& service : host_->services()) {
        if (!service.usagePage)
            continue;
        if (*service.usagePage == kVendorPage) {
            if (!service.usage || (*service.usage != kAccelUsage && *service.usage != kGyroUsage))
                continue;
            const Kind kind = *service.usage == kAccelUsage ? Kind::accel : Kind::gyro;
            // A reference to the flag of the matching kind, so that one path serves both sensors.
            // The first suitable device of each kind wins.
            bool& found = kind == Kind::accel ? foundAccel_ : foundGyro_;
            if (service.maxInputReportSize != static_cast<std::int64_t>(kReportSize) || found)
                continue;
            std::unique_ptr<hid::Device> device = host_->open(service);
            if (!device) {
                // Keeps the first refusal and goes on, since a later service may still provide the
                // same kind.
                if (!refused)
                    refused = refusedError(service.id, host_->lastOpenFailure().value_or(hid::OpenFailure{
                                                           "the system gave no reason", false, {}, {}}));
                continue;
            }
            // The buffer lives on the heap, so the span given to schedule() stays valid when the
            // entry is moved into devices_ or the vector grows.
            OpenDevice entry{kind, std::make_unique<std::uint8_t[]>(kReportBufferSize), std::move(device)};
            host_->schedule(*entry.device, std::span(entry.buffer.get(), kReportBufferSize),
                            [this, kind](std::span<const std::uint8_t> report, std::uint64_t timestamp) {
                                handleReport(kind, report, timestamp);
                            });
            devices_.push_back(std::move(entry));
            found = true;
        } else if (*service.usagePage == kSensorPage && service.usage == kLidUsage && !lidDevice_) {
            // The lid device is optional: failing to open it leaves the pointer null and does not
            // count as an error.
            lidDevice_ = host_->open(service);
        }
    }
    // One of the two sensors is enough for success, and a refusal of the other is then not
    // reported. With neither, a refused device is named in preference to the general text.
    if (!foundAccel_ && !foundGyro_)
        return refused ? *refused : OpenError{kNoSensorText, {}};
    return std::nullopt;
}

void IMUReader::closeAll() {
    // Unscheduled first, while the devices and the buffers they were scheduled with still exist.
    for (OpenDevice& entry : devices_)
        host_->unschedule(*entry.device);
    devices_.clear();
    lidDevice_.reset();
    // Without this reset the next open() would take both sensors for found and skip them.
    foundAccel_ = false;
    foundGyro_ = false;
}

void IMUReader::handleReport(Kind kind, std::span<const std::uint8_t> report, std::uint64_t timestamp) {
    // Reports of another length do not count as a sign of life, and the check also guarantees that
    // decode() returns a value below.
    if (report.size() != kReportSize)
        return;
    const double t = static_cast<double>(timestamp) * tick_;
    // The reader thread's own copy for the stall test, while the atomic serves other threads.
    // pass() subtracts it from clock_.now(), so both must be on the same time base.
    lastSample_ = t;
    lastReport_.store(t);
    if (onSample)
        onSample(kind, t, *decode(report));
}

} // namespace pelmix
