/*
 * Stands in for the sensor hardware by pulling lines from a recording and turning them into device
 * reports. Both kinds of wait run the same loop, which keeps one line read ahead, waits until that
 * line is due, gathers what else is due by then and hands the batch to the scheduled callbacks on
 * the caller's thread. The clock is either the system's or one that the caller supplies. The mutex
 * guards only the wake flag, the finished flag and the error; the rest is unguarded, so waiting,
 * scheduling and feature reports belong on one thread.
 */
#include "platform/hid/ReplayHost.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace pelmix::hid {
namespace {

constexpr const char* kAccel = "replay/accel";
constexpr const char* kGyro = "replay/gyro";
constexpr const char* kLid = "replay/lid";

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

// Holds a reference to the host, which must therefore outlive each device it opened.
class ReplayHost::ReplayDevice final : public Device {
public:
    ReplayDevice(ReplayHost& host, RecordingLine::Device kind) : host_(host), kind_(kind) {}

    RecordingLine::Device kind() const { return kind_; }

    // Answers nothing until a lid line has been delivered. The angle is sent low byte first: 300
    // (0x012C) gives the bytes 01 2C 01.
    std::optional<std::size_t> featureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer) override {
        if (kind_ != RecordingLine::Device::Lid || reportID != 1 || buffer.size() < 3 || !host_.lidAngle_)
            return std::nullopt;
        const auto angle = static_cast<unsigned>(*host_.lidAngle_);
        std::memset(buffer.data(), 0, buffer.size());
        buffer[0] = reportID;
        buffer[1] = static_cast<std::uint8_t>(angle & 0xFF);
        buffer[2] = static_cast<std::uint8_t>(angle >> 8);
        return 3;
    }

private:
    ReplayHost& host_;
    RecordingLine::Device kind_;
};

ReplayHost::ReplayHost(const std::filesystem::path& recording, std::function<void(const std::string&)> problem,
                       Delivery delivery)
    : reader_(recording), delivery_(delivery), problem_(std::move(problem)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // A recording that already has an error counts as finished from the start, so
    // waitUntilFinished() does not block; the problem callback then runs inside the constructor.
    if (reader_.error())
        markFinished();
}

ReplayHost::~ReplayHost() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

ReplayHost::ReplayHost(const std::filesystem::path& recording, ManualTime time,
                       std::function<void(const std::string&)> problem, Delivery delivery)
    : ReplayHost(recording, std::move(problem), delivery) {
    // Set only after the delegated constructor has run, so that constructor must not ask for the
    // time.
    manual_ = std::move(time);
}

void ReplayHost::setDriverProperty(std::string_view, std::int64_t) {}

std::vector<Service> ReplayHost::services() {
    // Line times count from here, so time spent between listing the devices and the first wait
    // uses up recording time too.
    if (!origin_)
        origin_ = now();
    return {{kAccel, 0xFF00, 3, kMotionReportSize},
            {kGyro, 0xFF00, 9, kMotionReportSize},
            {kLid, 0x20, 0x8A, std::nullopt}};
}

std::unique_ptr<Device> ReplayHost::open(const Service& service) {
    if (service.id == kAccel)
        return std::make_unique<ReplayDevice>(*this, RecordingLine::Device::Accel);
    if (service.id == kGyro)
        return std::make_unique<ReplayDevice>(*this, RecordingLine::Device::Gyro);
    if (service.id == kLid)
        return std::make_unique<ReplayDevice>(*this, RecordingLine::Device::Lid);
    return nullptr;
}

// The device must come from this host's open(), as the cast is unchecked. Replacing the whole sink
// also gives it a new stamper, so a reopened device is measured afresh.
void ReplayHost::schedule(Device& device, std::span<std::uint8_t> buffer, ReportCallback callback) {
    const auto kind = static_cast<ReplayDevice&>(device).kind();
    if (kind == RecordingLine::Device::Lid)
        return;
    sinks_[kind == RecordingLine::Device::Gyro ? 0 : 1] = {buffer, std::move(callback), &device};
    scheduledAt_ = now();
}

void ReplayHost::unschedule(Device& device) {
    for (Sink& sink : sinks_)
        if (sink.device == &device)
            sink = {};
}

void ReplayHost::runFor(double seconds) {
    play(seconds);
}

// Time passes the same with or without scheduled devices; reports of devices not open are lost.
void ReplayHost::sleepFor(double seconds) {
    play(seconds);
}

// Signals both the flag and the descriptor, because which of them a wait watches depends on the
// clock and on whether the eventfd could be created. The flag stays set, so a wake that comes
// before the wait is not lost.
void ReplayHost::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // The result can be ignored: a non-blocking eventfd refuses this write only when its
        // counter is full, and then it is readable anyway.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

bool ReplayHost::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void ReplayHost::waitUntilFinished() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
}

std::optional<std::string> ReplayHost::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

double ReplayHost::now() const {
    return manual_ ? manual_->now() : monotonicSeconds();
}

bool ReplayHost::waitUntil(double t) {
    // Manual time never moves backwards, and a wake does not cut this wait short.
    if (manual_) {
        if (t > manual_->now())
            manual_->set(t);
        return true;
    }
    if (wakeFd_ < 0) {
        using namespace std::chrono;
        // steady_clock is CLOCK_MONOTONIC on Linux, the clock of `t`.
        const auto deadline = steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(t)));
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return woken_; });
        const bool woken = woken_;
        woken_ = false;
        return !woken;
    }
    // One system call a wait: the wake-up descriptor with the time left as the time-out.
    for (;;) {
        // Worked out again on each pass, so a signal does not restart the full wait. With no time
        // left the time-out stays zero, and ppoll() still notices a pending wake.
        const double left = t - monotonicSeconds();
        pollfd fd{wakeFd_, POLLIN, 0};
        timespec timeout{};
        if (left > 0) {
            timeout.tv_sec = static_cast<time_t>(left);
            timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
        }
        const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
        if (ready > 0) {
            std::uint64_t count = 0;
            // Reading sets the counter back to zero, so several wakes end one wait; otherwise the
            // next ppoll() would return at once.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            std::lock_guard lock(mutex_);
            woken_ = false;
            return false;
        }
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

void ReplayHost::play(double seconds) {
    if (!origin_)
        origin_ = now();
    double end = now() + seconds;
    // Read periods count from the start of the wait, so a wait of whole periods ends with its last read.
    if (lastRead_ && *lastRead_ + static_cast<double>(kDrainPeriodTicks) * 1e-9 > now())
        lastRead_ = now();
    for (;;) {
        // The line read ahead outlives the call: a wait that ends or is woken before the line is
        // due leaves it for the next one.
        if (!next_ && !finished()) {
            next_ = reader_.next();
            if (!next_)
                markFinished();
        }
        if (!next_) {
            if (!manual_) {
                waitUntil(end);
                return;
            }
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return woken_; });
            woken_ = false;
            return;
        }
        const double at = *origin_ + next_->time;
        // A batch is read one read period after the last, or when its first report arrives after a quiet spell.
        double readAt = delivery_ == Delivery::batched && lastRead_
                            ? std::max(at, *lastRead_ + static_cast<double>(kDrainPeriodTicks) * 1e-9)
                            : at;
        // A fast replay passes a gap in real-time steps until the reader has reopened the devices in it (so the stall
        // check and the first reopen come when they would in real time), then moves straight to the next line.
        if (readAt > end && manual_ && scheduledAt_ > lastReportAt_.value_or(*origin_))
            end = readAt;
        // As the hidraw backend does, the end of a wait reads once more what is due by then.
        const bool lastRead = readAt > end && delivery_ == Delivery::batched && at <= end;
        // For example, with the last read at 10.020 s, a line at 10.022 and the end at 10.025, the
        // next read would fall at 10.030; it is pulled forward to 10.025 and ends the wait.
        if (lastRead)
            readAt = end;
        if (readAt > end) {
            waitUntil(end);
            return;
        }
        if (!waitUntil(readAt))
            return;
        // Taken before delivery, so a sink that throws does not see the same lines again.
        std::vector<RecordingLine>& lines = batch_;
        lines.assign(1, *next_);
        next_.reset();
        if (delivery_ == Delivery::batched) {
            lastRead_ = readAt;
            // The first line later than the read stays in next_ and opens the next batch.
            while ((next_ = reader_.next()) && *origin_ + next_->time <= readAt) {
                lines.push_back(*next_);
                next_.reset();
            }
        }
        deliver(lines, readAt);
        if (lastRead)
            return;
    }
}

void ReplayHost::deliver(const std::vector<RecordingLine>& lines, double readAt) {
    const auto readTicks = static_cast<std::uint64_t>(std::llround(readAt * 1e9));
    // Lid lines go first, so a report callback that asks for the angle gets the newest one in the
    // batch.
    for (const RecordingLine& line : lines)
        if (line.device == RecordingLine::Device::Lid)
            lidAngle_ = line.lidAngle;
    for (const RecordingLine::Device device : {RecordingLine::Device::Gyro, RecordingLine::Device::Accel}) {
        Sink& sink = sinks_[device == RecordingLine::Device::Gyro ? 0 : 1];
        const auto count = static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const RecordingLine& l) { return l.device == device; }));
        // Reports dropped here leave lastReportAt_ alone, so play() can still tell whether a
        // device was scheduled since the last delivered report.
        if (!sink.callback || count == 0)
            continue;
        // Must precede stamp(), which counts back from this read. A first batch of 4 reports gets
        // steps of 2.5 ms: 7.5, 5, 2.5 and 0 ms before the read.
        if (delivery_ == Delivery::batched)
            sink.stamper.read(readTicks, count);
        std::size_t index = 0;
        for (const RecordingLine& line : lines) {
            if (line.device != device || sink.buffer.size() < line.report.size())
                continue;
            std::memcpy(sink.buffer.data(), line.report.data(), line.report.size());
            lastReportAt_ = *origin_ + line.time;
            const std::uint64_t stamp = delivery_ == Delivery::batched
                                            ? sink.stamper.stamp(index)
                                            : static_cast<std::uint64_t>(std::llround(lastReportAt_.value() * 1e9));
            ++index;
            // Runs without the mutex held, so the callback may call wake() or finished().
            sink.callback(sink.buffer.first(line.report.size()), stamp);
        }
    }
}

void ReplayHost::markFinished() {
    std::optional<std::string> problem = reader_.error();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = problem;
        changed_.notify_all();
    }
    // Called after the lock is released, so the callback can query error() or finished() without
    // deadlock.
    if (problem && problem_)
        problem_(*problem);
}

} // namespace pelmix::hid
