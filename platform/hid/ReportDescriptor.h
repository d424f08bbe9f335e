// What a HID report descriptor says about the device as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace pelmix::hid {

struct DescriptorSummary {
    std::optional<std::int64_t> usagePage;          // of the first top-level collection
    std::optional<std::int64_t> usage;              // of the first top-level collection
    std::optional<std::int64_t> maxInputReportSize; // bytes, with the report-ID byte when the device numbers reports

    bool operator==(const DescriptorSummary&) const = default;
};

// Parses short items (long items are skipped); a truncated item ends the parse with what was found so far. A
// descriptor whose input report would be longer than 16384 bytes, the kernel's largest, gives an empty summary.
DescriptorSummary summarizeDescriptor(std::span<const std::uint8_t> descriptor);

} // namespace pelmix::hid
