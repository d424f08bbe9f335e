/*
 * Simulates a HID backend whose time moves only as far as the test allows. The code under test
 * opens and schedules devices and then calls wait(), which parks until runUntil() raises the limit
 * far enough, delivers the reports that are due and advances the clock. runUntil() returns once a
 * later wait has parked beyond the limit, so the reports due by then have been handled. One mutex
 * guards the shared state, and one condition variable signals in both directions.
 */
#include "fakes/FakeHidHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace pelmix::test {

// Reports its own closing to the host from the destructor, so the host must outlive it and its
// mutex must not be held when a device is destroyed.
class FakeHidHost::FakeDevice final : public hid::Device {
public:
    FakeDevice(FakeHidHost& host, std::string serviceID) : host_(host), serviceID_(std::move(serviceID)) {}
    ~FakeDevice() override { host_.deviceClosed(serviceID_); }

    const std::string& serviceID() const { return serviceID_; }

    std::optional<std::size_t> featureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(host_.mutex_);
        const auto it = host_.featureAnswers_.find(serviceID_);
        // A service without an answer and one whose answer was set to nullopt both fail the
        // request.
        if (it == host_.featureAnswers_.end() || !it->second)
            return std::nullopt;
        // A longer answer is cut to the buffer. The first byte is then replaced by the requested
        // report id, whatever the test stored there.
        const std::size_t n = std::min(buffer.size(), it->second->size());
        std::memcpy(buffer.data(), it->second->data(), n);
        if (n > 0)
            buffer[0] = reportID;
        return n;
    }

private:
    FakeHidHost& host_;
    std::string serviceID_;
};

void FakeHidHost::addService(const hid::Service& service, bool opens) {
    std::lock_guard lock(mutex_);
    services_.emplace_back(service, opens);
}

void FakeHidHost::clearServices() {
    std::lock_guard lock(mutex_);
    services_.clear();
}

void FakeHidHost::queueReport(const std::string& serviceID, double time, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Keeps the queue sorted by time, which wait() relies on when it looks only at the front.
    // Reports with equal times stay in the order they were queued.
    const auto at =
        std::upper_bound(queue_.begin(), queue_.end(), time, [](double t, const Queued& q) { return t < q.time; });
    queue_.insert(at, Queued{time, serviceID, std::move(bytes)});
}

void FakeHidHost::setFeatureAnswer(const std::string& serviceID, std::optional<std::vector<std::uint8_t>> bytes) {
    std::lock_guard lock(mutex_);
    featureAnswers_[serviceID] = std::move(bytes);
}

bool FakeHidHost::runUntil(double t) {
    std::unique_lock lock(mutex_);
    limit_ = t;
    changed_.notify_all();
    // With waits of 0.5 s from time 0, runUntil(1.0) releases those ending at 0.5 and 1.0 and
    // returns when one is parked until 1.5. The 10 s are real time; running out of them gives
    // false.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return parkedUntil_ && *parkedUntil_ > limit_; });
}

std::vector<std::pair<std::string, std::int64_t>> FakeHidHost::driverProperties() const {
    std::lock_guard lock(mutex_);
    return driverProperties_;
}

std::vector<std::string> FakeHidHost::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> FakeHidHost::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::set<std::string> FakeHidHost::scheduled() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> out;
    for (const auto& [device, sink] : sinks_)
        out.insert(sink.serviceID);
    return out;
}

void FakeHidHost::setDriverProperty(std::string_view key, std::int64_t value) {
    std::lock_guard lock(mutex_);
    driverProperties_.emplace_back(std::string(key), value);
}

std::vector<hid::Service> FakeHidHost::services() {
    std::lock_guard lock(mutex_);
    std::vector<hid::Service> out;
    for (const auto& [service, opens] : services_)
        out.push_back(service);
    return out;
}

std::unique_ptr<hid::Device> FakeHidHost::open(const hid::Service& service) {
    std::lock_guard lock(mutex_);
    for (const auto& [known, opens] : services_) {
        if (known.id != service.id)
            continue;
        if (!opens) {
            lastOpenFailure_ = refusal_;
            return nullptr;
        }
        opened_.push_back(service.id);
        return std::make_unique<FakeDevice>(*this, service.id);
    }
    lastOpenFailure_ = hid::OpenFailure{"No such file or directory", false, {}, {}};
    return nullptr;
}

std::optional<hid::OpenFailure> FakeHidHost::lastOpenFailure() const {
    std::lock_guard lock(mutex_);
    return lastOpenFailure_;
}

// Shows up in lastOpenFailure() only after open() has met a service that refuses to open.
void FakeHidHost::setOpenFailure(std::optional<hid::OpenFailure> failure) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(failure);
}

void FakeHidHost::schedule(hid::Device& device, std::span<std::uint8_t> buffer, hid::ReportCallback callback) {
    std::lock_guard lock(mutex_);
    // Keyed by the device's address, so scheduling it again replaces the entry. The buffer is only
    // borrowed and must live until unschedule().
    sinks_[&device] = Sink{static_cast<FakeDevice&>(device).serviceID(), buffer, std::move(callback)};
}

void FakeHidHost::unschedule(hid::Device& device) {
    std::lock_guard lock(mutex_);
    sinks_.erase(&device);
}

void FakeHidHost::wake() {
    std::lock_guard lock(mutex_);
    // wait() does not clear this flag, so a wake that comes before the wait is not lost.
    woken_ = true;
    changed_.notify_all();
}

void FakeHidHost::deviceClosed(const std::string& serviceID) {
    std::lock_guard lock(mutex_);
    closed_.push_back(serviceID);
}

void FakeHidHost::wait(double seconds) {
    std::unique_lock lock(mutex_);
    const double end = clock_.now() + seconds;
    // Announces the deadline before sleeping; runUntil() compares it with the limit.
    parkedUntil_ = end;
    changed_.notify_all();
    changed_.wait(lock, [&] { return woken_ || end <= limit_; });
    parkedUntil_.reset();
    // A woken wait delivers nothing and leaves the clock where it was.
    if (woken_)
        return;
    while (!queue_.empty() && queue_.front().time <= end) {
        Queued report = std::move(queue_.front());
        queue_.pop_front();
        const auto sink = std::find_if(sinks_.begin(), sinks_.end(),
                                       [&](const auto& entry) { return entry.second.serviceID == report.serviceID; });
        // Nobody listens to this service, so the report is dropped without moving the clock.
        if (sink == sinks_.end())
            continue;
        // A report queued late, with a time already past, does not turn the clock back.
        clock_.set(std::max(clock_.now(), report.time));
        const std::size_t n = std::min(report.bytes.size(), sink->second.buffer.size());
        std::memcpy(sink->second.buffer.data(), report.bytes.data(), n);
        const std::span<const std::uint8_t> bytes = sink->second.buffer.first(n);
        // Copied because the callback may unschedule its own device, which erases the sink.
        const hid::ReportCallback callback = sink->second.callback;
        // Released so that the callback can call the host, whose methods take this same mutex. The
        // queue may change meanwhile, so the loop looks at its front afresh.
        lock.unlock();
        // Seconds to whole nanoseconds: 1.25 becomes 1250000000.
        callback(bytes, static_cast<std::uint64_t>(std::llround(report.time * 1e9)));
        lock.lock();
    }
    // Moves to the deadline even when no report was due, so the next wait counts from there.
    clock_.set(end);
}

} // namespace pelmix::test
