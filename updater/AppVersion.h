// A dotted version number of one to four non-negative whole numbers, compared part by part with missing parts
// counting as zero (1.2 == 1.2.0, 1.10 > 1.9).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

class AppVersion {
public:
    // None when the text is not a version: spaces and tabs around it are ignored, one leading "v" or "V" is
    // dropped, everything from the first "-" is cut, and one to four "."-separated base-10 numbers must remain.
    static std::optional<AppVersion> parse(std::string_view text);
    // The running installation's version from its Info.json; the build's own version when it runs from elsewhere.
    static AppVersion current();

    explicit AppVersion(std::vector<std::int64_t> parts) : parts_(std::move(parts)) {}

    const std::vector<std::int64_t>& parts() const { return parts_; }
    // Base 10 without leading zeros, joined by ".".
    std::string description() const;

    bool operator==(const AppVersion& other) const { return (*this <=> other) == 0; }
    std::strong_ordering operator<=>(const AppVersion& other) const;

private:
    std::vector<std::int64_t> parts_;
};

} // namespace pelmix
