#include "platform/hid/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace pelmix::hid {
namespace {

// Item prefixes (HID 1.11, 6.2.2): bits 0-1 data size (0, 1, 2, 4 bytes), bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t kLongItem = 0xFE;
constexpr int kMain = 0, kGlobal = 1, kLocal = 2;
constexpr int kInput = 0x8, kCollection = 0xA, kEndCollection = 0xC;
constexpr int kUsagePage = 0x0, kReportSize = 0x7, kReportID = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB;
constexpr int kUsage = 0x0;
constexpr std::uint32_t kApplication = 0x01;
// The kernel's largest HID report (HID_MAX_BUFFER_SIZE); a descriptor that declares a longer one is not a device's.
constexpr std::uint64_t kMaxReportBytes = 16384;

struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportID = 0;
};

} // namespace

DescriptorSummary summarizeDescriptor(std::span<const std::uint8_t> d) {
    DescriptorSummary out;
    Globals g;
    std::vector<Globals> stack;
    bool hasUsage = false; // a local usage since the last main item
    std::uint32_t lastUsage = 0;
    bool usagePageInUsage = false;
    bool numbered = false;
    int depth = 0;
    std::map<std::uint32_t, std::uint64_t> inputBits; // per report ID

    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t prefix = d[i];
        if (prefix == kLongItem) {
            if (i + 1 >= d.size())
                break;
            i += 3 + d[i + 1];
            continue;
        }
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > d.size())
            break;
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < size; ++b)
            value |= static_cast<std::uint32_t>(d[i + 1 + b]) << (8 * b);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + size;

        if (type == kGlobal) {
            switch (tag) {
            case kUsagePage:
                g.usagePage = value;
                break;
            case kReportSize:
                g.reportSize = value;
                break;
            case kReportCount:
                g.reportCount = value;
                break;
            case kReportID:
                g.reportID = value;
                numbered = true;
                break;
            case kPush:
                stack.push_back(g);
                break;
            case kPop:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == kLocal) {
            // A collection takes the first usage declared since the previous main item.
            if (tag == kUsage && !hasUsage) {
                hasUsage = true;
                lastUsage = value;
                // A four-byte usage carries its own page in the high half.
                usagePageInUsage = size == 4;
            }
        } else if (type == kMain) {
            if (tag == kCollection) {
                if (depth == 0 && value == kApplication && !out.usagePage) {
                    if (hasUsage && usagePageInUsage) {
                        out.usagePage = lastUsage >> 16;
                        out.usage = lastUsage & 0xFFFF;
                    } else {
                        out.usagePage = g.usagePage;
                        if (hasUsage)
                            out.usage = lastUsage;
                    }
                }
                ++depth;
            } else if (tag == kEndCollection) {
                depth = std::max(0, depth - 1);
            } else if (tag == kInput) {
                // Each product fits 64 bits; the sum is checked before it can wrap around.
                const std::uint64_t bits = static_cast<std::uint64_t>(g.reportSize) * g.reportCount;
                std::uint64_t& total = inputBits[g.reportID];
                if (bits > kMaxReportBytes * 8 - total)
                    return {};
                total += bits;
            }
            // Local items apply to one main item only.
            hasUsage = false;
        }
    }

    if (!inputBits.empty()) {
        std::uint64_t bits = 0;
        for (const auto& [id, n] : inputBits)
            bits = std::max(bits, n);
        const std::uint64_t bytes = (bits + 7) / 8 + (numbered ? 1 : 0);
        if (bytes > kMaxReportBytes)
            return {};
        out.maxInputReportSize = static_cast<std::int64_t>(bytes);
    }
    return out;
}

} // namespace pelmix::hid
