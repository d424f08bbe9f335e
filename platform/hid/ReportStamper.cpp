#include "platform/hid/ReportStamper.h"

#include <algorithm>

namespace pelmix::hid {
namespace {

// The measurement starts again after a pause this long (the stream stopped), and is renewed once a window has
// lasted this long, so the interval follows a sensor whose rate drifts.
constexpr std::uint64_t kPauseTicks = 250'000'000;
constexpr std::uint64_t kWindowTicks = 1'000'000'000;

} // namespace

void ReportStamper::read(std::uint64_t readAt, std::size_t count) {
    // After a pause the stream may come back at another rate (or the interval measured before it was skewed by
    // lost reports): it is measured afresh, and its first batch is stamped as a stream not yet measured, within
    // the read period before the read, so no report is placed inside the pause.
    if (lastRead_ && readAt - std::min(readAt, *lastRead_) > kPauseTicks) {
        windowStart_.reset();
        interval_.reset();
    }
    if (windowStart_ && readAt > *windowStart_) {
        // The reports read since the window opened arrived after it: their count over its span is the interval.
        windowCount_ += count;
        const std::uint64_t span = readAt - *windowStart_;
        if (windowCount_ > 0)
            interval_ = span / windowCount_;
        if (span >= kWindowTicks) {
            windowStart_ = readAt;
            windowCount_ = 0;
        }
    } else if (!windowStart_) {
        windowStart_ = readAt;
        windowCount_ = 0;
    }
    lastRead_ = readAt;

    readAt_ = readAt;
    count_ = count;
    floor_ = last_;
    // Until the stream is measured, a batch is taken to have queued over one read period.
    step_ = interval_.value_or(count > 0 ? kDrainPeriodTicks / count : 0);
    if (floor_ && count > 0)
        step_ = std::min(step_, (readAt - std::min(readAt, *floor_)) / count);
    if (count > 0)
        last_ = stamp(count - 1);
}

std::uint64_t ReportStamper::stamp(std::size_t index) const {
    const std::uint64_t back = static_cast<std::uint64_t>(count_ - 1 - std::min(index, count_ - 1)) * step_;
    return readAt_ - std::min(readAt_, back);
}

} // namespace pelmix::hid
