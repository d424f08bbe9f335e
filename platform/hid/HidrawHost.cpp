#include "platform/hid/HidrawHost.h"

#include "platform/hid/ReportDescriptor.h"
#include "platform/hid/ReportStamper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace pelmix::hid {
namespace {

std::uint64_t monotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleepUntil(std::uint64_t ticks) {
    const timespec at{static_cast<time_t>(ticks / 1000000000ull), static_cast<long>(ticks % 1000000000ull)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// "hidraw12" → 12, for listing in the kernel's numbering order.
long nodeNumber(const std::string& name) {
    const auto digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? -1 : std::strtol(name.c_str() + digits, nullptr, 10);
}

// The udev rule that lets the logged-in user read the hidraw node of the device in `sysDevice` (the HID device
// that /sys/class/hidraw/hidrawN/device links to). Its uevent publishes HID_ID=<bus>:<vendor>:<product> in hex
// (eight digits each for vendor and product); the HID device's kernel name is "<bus>:<vendor>:<product>.<n>" with
// four upper-case digits each, and KERNELS matches it on the hidraw node's parent whatever <n> this boot gave.
// TAG+="uaccess" lets systemd-logind grant the user of the active seat access; it acts only when the rule file sorts
// before 73-seat-late.rules. Empty when the ids cannot be read.
std::string accessRule(const std::filesystem::path& sysDevice) {
    std::ifstream in(sysDevice / "uevent");
    std::string line;
    while (std::getline(in, line)) {
        unsigned bus = 0, vendor = 0, product = 0;
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor, &product) != 3)
            continue;
        char rule[160];
        std::snprintf(rule, sizeof rule, "SUBSYSTEM==\"hidraw\", KERNELS==\"%04X:%04X:%04X.*\", TAG+=\"uaccess\"",
                      bus & 0xFFFFu, vendor & 0xFFFFu, product & 0xFFFFu);
        return rule;
    }
    return {};
}

class HidrawDevice final : public Device {
public:
    explicit HidrawDevice(int fd) : fd_(fd) {}
    ~HidrawDevice() override { ::close(fd_); }

    int fd() const { return fd_; }

    std::optional<std::size_t> featureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer) override {
        if (buffer.empty())
            return std::nullopt;
        buffer[0] = reportID;
        // HIDIOCGFEATURE returns the bytes received, the report ID in byte 0 included.
        const int n = ::ioctl(fd_, HIDIOCGFEATURE(buffer.size()), buffer.data());
        if (n < 0)
            return std::nullopt;
        return static_cast<std::size_t>(n);
    }

private:
    int fd_;
};

} // namespace

struct HidrawHost::Scheduled {
    HidrawDevice* device;
    std::span<std::uint8_t> buffer;
    ReportCallback callback;
    ReportStamper stamper{};
    std::vector<std::uint8_t> queued{}; // the reports of one read pass, back to back
    std::vector<std::size_t> sizes{};   // their lengths
};

HidrawHost::HidrawHost(std::filesystem::path sysClass, std::filesystem::path devDir, OpenNode openNode)
    : sysClass_(std::move(sysClass)), devDir_(std::move(devDir)), openNode_(std::move(openNode)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!openNode_)
        openNode_ = [](const char* path, int flags) { return ::open(path, flags); };
}

HidrawHost::~HidrawHost() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void HidrawHost::setDriverProperty(std::string_view key, std::int64_t value) {
    driverProperties_.emplace_back(std::string(key), value);
}

std::vector<Service> HidrawHost::services() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(sysClass_, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::pair(nodeNumber(a), a) < std::pair(nodeNumber(b), b);
    });

    std::vector<Service> out;
    for (const std::string& name : names) {
        std::ifstream in(sysClass_ / name / "device" / "report_descriptor", std::ios::binary);
        if (!in)
            continue;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const DescriptorSummary summary = summarizeDescriptor(bytes);
        out.push_back({(devDir_ / name).string(), summary.usagePage, summary.usage, summary.maxInputReportSize});
    }
    return out;
}

std::unique_ptr<Device> HidrawHost::open(const Service& service) {
    int fd = openNode_(service.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = openNode_(service.id.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        OpenFailure failure{std::strerror(error), error == EACCES || error == EPERM, {}, {}};
        if (failure.denied) {
            const auto node = std::filesystem::path(service.id).filename();
            failure.accessRule = accessRule(sysClass_ / node / "device");
            failure.ruleFile = "/etc/udev/rules.d/70-pelmix.rules";
        }
        lastOpenFailure_ = std::move(failure);
        return nullptr;
    }
    lastOpenFailure_.reset();
    return std::make_unique<HidrawDevice>(fd);
}

void HidrawHost::schedule(Device& device, std::span<std::uint8_t> buffer, ReportCallback callback) {
    unschedule(device);
    scheduled_.push_back({static_cast<HidrawDevice*>(&device), buffer, std::move(callback)});
}

void HidrawHost::unschedule(Device& device) {
    std::erase_if(scheduled_, [&](const Scheduled& s) { return s.device == &device; });
}

void HidrawHost::runFor(double seconds) {
    waitFor(seconds, true);
}

void HidrawHost::sleepFor(double seconds) {
    waitFor(seconds, false);
}

void HidrawHost::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// While reports are delivered, the devices are read at most once per read period: poll() waits for the first
// report after a quiet spell, then the wait sleeps out the rest of the period while the kernel queues what arrives
// (64 reports per open node, 53 ms of a 1,200-per-second stream), so a streaming sensor costs one wake-up per
// period instead of one per report. The end of each wait reads once more, so a reader whose passes last a whole
// number of periods is woken only on the periods.
void HidrawHost::waitFor(double seconds, bool deliver) {
    const std::uint64_t start = monotonicTicks();
    const std::uint64_t end = start + static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e9);
    // Read periods count from the start of the wait, so a wait of whole periods ends with its last read.
    if (lastRead_ + kDrainPeriodTicks > start)
        lastRead_ = start;
    std::vector<pollfd> fds;
    for (;;) {
        const std::uint64_t now = monotonicTicks();
        if (now >= end) {
            if (deliver)
                readAll();
            return;
        }
        const std::uint64_t nextRead = lastRead_ + kDrainPeriodTicks;
        const bool resting = deliver && now < nextRead;
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        if (deliver && !resting)
            for (const Scheduled& s : scheduled_)
                fds.push_back({s.device->fd(), POLLIN, 0});
        const std::uint64_t until = resting ? std::min(end, nextRead) : end;
        const int timeoutMs = static_cast<int>((until - now + 999999) / 1000000);
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            // Nothing to wait on: the wait still lasts its time, so the caller's loop does not spin.
            sleepUntil(end);
            return;
        }
        if (ready <= 0)
            continue;
        if (fds.size() > 1) {
            readAll();
            // A vanished device keeps signalling POLLHUP; stop polling it until it is opened again.
            std::vector<HidrawDevice*> gone;
            for (std::size_t i = 0; i < scheduled_.size() && i + 1 < fds.size(); ++i)
                if (fds[i + 1].revents & (POLLERR | POLLHUP | POLLNVAL))
                    gone.push_back(scheduled_[i].device);
            for (HidrawDevice* device : gone)
                unschedule(*device);
        }
        // Reports that arrived with the wake-up are delivered first.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            return;
        }
    }
}

// Drains every scheduled device, then hands each device's reports to its callback, oldest first, with times from
// one read time backwards. Callbacks must not change the schedule.
void HidrawHost::readAll() {
    if (scheduled_.empty())
        return;
    constexpr std::size_t kMostPerRead = 256; // a device that keeps its queue full cannot hold the thread
    for (Scheduled& s : scheduled_) {
        s.queued.clear();
        s.sizes.clear();
        // hidraw hands out one report per read().
        while (s.sizes.size() < kMostPerRead) {
            const ssize_t n = ::read(s.device->fd(), s.buffer.data(), s.buffer.size());
            if (n <= 0)
                break;
            s.queued.insert(s.queued.end(), s.buffer.begin(), s.buffer.begin() + n);
            s.sizes.push_back(static_cast<std::size_t>(n));
        }
    }
    const std::uint64_t readAt = monotonicTicks();
    lastRead_ = readAt;
    for (Scheduled& s : scheduled_) {
        if (s.sizes.empty())
            continue;
        s.stamper.read(readAt, s.sizes.size());
        std::size_t at = 0;
        for (std::size_t k = 0; k < s.sizes.size(); ++k) {
            std::copy_n(s.queued.begin() + static_cast<std::ptrdiff_t>(at), s.sizes[k], s.buffer.begin());
            at += s.sizes[k];
            s.callback(s.buffer.first(s.sizes[k]), s.stamper.stamp(k));
        }
    }
}

} // namespace pelmix::hid
