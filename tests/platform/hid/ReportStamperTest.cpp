#include "platform/hid/ReportStamper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmix::hid {
namespace {

constexpr std::uint64_t kMs = 1'000'000; // nanoseconds
constexpr std::uint64_t kUs = 1'000;

struct Read {
    std::uint64_t at;
    std::size_t count;
};

// `count` reports every 10 ms from `from` on, read every read period: eight are one report per 1.25 ms.
std::vector<Read> stream(std::uint64_t from, int reads, std::size_t count = 8) {
    std::vector<Read> out;
    for (int i = 0; i < reads; ++i)
        out.push_back({from + static_cast<std::uint64_t>(i) * 10 * kMs, count});
    return out;
}

// Four reports every 10 ms: one per 2.5 ms.
std::vector<Read> halfRate(std::uint64_t from, int reads) { return stream(from, reads, 4); }

// One report every 4 ms for `reports` reports from `from` on, each read on arrival.
std::vector<Read> fourMs(std::uint64_t from, int reports) {
    std::vector<Read> out;
    for (int i = 0; i < reports; ++i)
        out.push_back({from + static_cast<std::uint64_t>(i) * 4 * kMs, 1});
    return out;
}

// `count` stamps `step` apart from `oldest` on.
std::vector<std::uint64_t> spread(std::uint64_t oldest, std::uint64_t step, std::size_t count) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(oldest + i * step);
    return out;
}

std::vector<Read> operator+(std::vector<Read> a, const std::vector<Read>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReportStamper, ReportsReadTogetherGoBackFromTheReadTimeAtTheMeasuredIntervalNeverBeforeThePrevious) {
    struct Case {
        std::string name;
        std::vector<Read> reads;
        std::vector<std::uint64_t> last; // the stamps of the last read
    };
    const std::uint64_t t = 10000 * kMs;
    const std::vector<Case> cases{
        {"one report: the read time", {{t, 1}}, {t}},
        {"before the stream is measured: spread over one read period",
         {{t, 4}},
         {t - 7500 * kUs, t - 5000 * kUs, t - 2500 * kUs, t}},
        {"a measured stream: 1.25 ms apart",
         stream(t - 30 * kMs, 3) + std::vector<Read>{{t, 8}},
         {t - 8750 * kUs, t - 7500 * kUs, t - 6250 * kUs, t - 5000 * kUs, t - 3750 * kUs, t - 2500 * kUs,
          t - 1250 * kUs, t}},
        {"a burst soon after the previous read: spread between the previous report and the read",
         stream(t - 30 * kMs, 3) + std::vector<Read>{{t - 6 * kMs, 8}},
         {t - 9500 * kUs, t - 9000 * kUs, t - 8500 * kUs, t - 8000 * kUs, t - 7500 * kUs, t - 7000 * kUs,
          t - 6500 * kUs, t - 6000 * kUs}},
        // The stream may come back at another rate: the first batch after a pause is spread over one read
        // period, as a stream not yet measured, and never reaches back into the pause.
        {"after a pause of a second: the batch over one read period",
         stream(t - 1100 * kMs, 10) + std::vector<Read>{{t, 4}},
         {t - 7500 * kUs, t - 5000 * kUs, t - 2500 * kUs, t}},
        {"250 Hz, a pause of half a second, then 2,500 Hz: the first batch over one read period",
         fourMs(t - 1500 * kMs, 250) + std::vector<Read>{{t, 25}},
         spread(t - 9600 * kUs, 400 * kUs, 25)},
        {"250 Hz, a pause, then 2,500 Hz: the next batch at the rate measured after the pause",
         fourMs(t - 1510 * kMs, 250) + std::vector<Read>{{t - 10 * kMs, 25}, {t, 25}},
         spread(t - 9600 * kUs, 400 * kUs, 25)},
        {"reports lost (one in eight read), a pause, then the first batch: over one read period",
         stream(t - 1300 * kMs, 50, 1) + std::vector<Read>{{t, 8}},
         spread(t - 8750 * kUs, 1250 * kUs, 8)},
        {"a rate that changes: measured afresh each second",
         stream(t - 1200 * kMs, 101) + halfRate(t - 190 * kMs, 20),
         {t - 7500 * kUs, t - 5000 * kUs, t - 2500 * kUs, t}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportStamper stamper;
        std::vector<std::uint64_t> all;
        std::vector<std::uint64_t> last;
        for (const Read& r : c.reads) {
            stamper.read(r.at, r.count);
            last.clear();
            for (std::size_t i = 0; i < r.count; ++i)
                last.push_back(stamper.stamp(i));
            all.insert(all.end(), last.begin(), last.end());
        }
        EXPECT_EQ(last, c.last);
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_GT(all[i], all[i - 1]) << i;
    }
}

} // namespace
} // namespace pelmix::hid
