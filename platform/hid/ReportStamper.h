// Times for input reports that are read from a device several at a time.
//
// A device read every 10 ms hands over the reports that queued since the last read. They are stamped from the
// read time backwards at the stream's measured report interval, oldest first, so the newest carries the read time;
// a batch never reaches back before the device's previous report: when the interval does not fit between the
// two, the reports are spread evenly over that span instead. A batch of one is stamped with the read time, as a
// report read on arrival is. After a pause (250 ms without reports) the stream is measured afresh: the first
// batch is spread over the read period before its read, as one of a stream not yet measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelmix::hid {

// How often a host reads its devices while reports stream.
inline constexpr std::uint64_t kDrainPeriodTicks = 10'000'000; // 10 ms in monotonic nanoseconds

class ReportStamper {
public:
    // Starts a batch of `count` reports read at `readAt` (monotonic nanoseconds).
    void read(std::uint64_t readAt, std::size_t count);
    // The time of report `index` of the current batch, 0 being the oldest.
    std::uint64_t stamp(std::size_t index) const;
    // The measured interval between reports in nanoseconds; none until a stream was measured.
    std::optional<std::uint64_t> interval() const { return interval_; }
    // Forgets the stream, as when its device is opened again.
    void reset() { *this = ReportStamper{}; }

private:
    std::optional<std::uint64_t> interval_;
    std::optional<std::uint64_t> last_;        // the newest stamp handed out
    std::optional<std::uint64_t> floor_;       // the newest stamp before the current batch
    std::optional<std::uint64_t> lastRead_;    // when the previous batch was read
    std::optional<std::uint64_t> windowStart_; // the read that opened the current measurement
    std::uint64_t windowCount_ = 0;            // reports read after windowStart_
    std::uint64_t readAt_ = 0;
    std::uint64_t step_ = 0;
    std::size_t count_ = 0;
};

} // namespace pelmix::hid
