#include "updater/AppVersion.h"

#include "pelmix/Deployment.h"
#include "updater/UpdateInstaller.h"

#include <algorithm>
#include <charconv>

namespace pelmix {
namespace {

// The length of the Unicode space separator (category Zs) or tab that `text` starts with, in UTF-8 bytes; 0 when
// it starts with something else. Line breaks are not among them.
std::size_t leadingBlank(std::string_view text) {
    static constexpr std::string_view blanks[] = {" ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001",
                                                  "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                                  "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (const std::string_view blank : blanks)
        if (text.starts_with(blank))
            return blank.size();
    return 0;
}

std::size_t trailingBlank(std::string_view text) {
    for (std::size_t n = 1; n <= std::min<std::size_t>(3, text.size()); ++n)
        if (leadingBlank(text.substr(text.size() - n)) == n)
            return n;
    return 0;
}

// Spaces and tabs, as the platform's whitespace set without line breaks counts them, off both ends.
std::string_view trimBlanks(std::string_view text) {
    while (const std::size_t n = leadingBlank(text))
        text.remove_prefix(n);
    while (const std::size_t n = trailingBlank(text))
        text.remove_suffix(n);
    return text;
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
    text = trimBlanks(text);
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
