#include "updater/AppVersion.h"

#include "pelmix/Deployment.h"
#include "updater/UpdateInstaller.h"

#include <algorithm>
#include <charconv>

namespace pelmix {
namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// An optional "+" and one or more ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> readPart(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+')
        piece.remove_prefix(1);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
    text = trimSpacesAndTabs(text);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    // The first non-empty "-"-separated piece: "1.2-beta" is 1.2, "-1.4" is 1.4, "-" is empty.
    text.remove_prefix(std::min(text.find_first_not_of('-'), text.size()));
    text = text.substr(0, text.find('-'));
    std::vector<std::int64_t> parts;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        const auto part = readPart(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
        if (!part || parts.size() == 4)
            return std::nullopt;
        parts.push_back(*part);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return AppVersion(std::move(parts));
}

AppVersion AppVersion::current() {
    if (auto installed = UpdateInstaller::version(UpdateInstaller::runningBundle()))
        return *installed;
    // Run from the build folder (no install folder's Info.json): the version the build was made as.
    return parse(deployment::kVersion).value_or(AppVersion({0}));
}

std::string AppVersion::description() const {
    std::string out;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0)
            out += '.';
        out += std::to_string(parts_[i]);
    }
    return out;
}

std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const {
    const std::size_t n = std::max(parts_.size(), other.parts_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t a = i < parts_.size() ? parts_[i] : 0;
        const std::int64_t b = i < other.parts_.size() ? other.parts_[i] : 0;
        if (a != b)
            return a <=> b;
    }
    return std::strong_ordering::equal;
}

} // namespace pelmix
