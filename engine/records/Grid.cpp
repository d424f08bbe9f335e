/*
 * Describes, bounds and stores zone grids, and turns zone numbers into labels and back. A decoded
 * grid passes through sanitizedGrid, so a pair out of range is replaced, while a missing or
 * non-integer side throws. zoneIndex reads back what zoneLabel writes, negative numbers included.
 */
#include "engine/records/Grid.h"

#include "engine/Log.h"

#include <charconv>

namespace pelmix {

std::string Grid::title() const {
    return std::to_string(rows) + "\u00D7" + std::to_string(cols);
}

const std::vector<Grid>& Grid::presets() {
    static const std::vector<Grid> list{{2, 2}, {2, 3}, {3, 3}};
    return list;
}

// Replaces the pair as a whole instead of clamping one side: 7×3 becomes 2×2, not 6×3.
Grid sanitizedGrid(Grid grid, std::string_view where) {
    auto inRange = [](std::int64_t v) { return v >= 1 && v <= Grid::kMaxSide; };
    if (inRange(grid.rows) && inRange(grid.cols))
        return grid;
    Log::app().error("Grid of %ld rows and %ld columns in %{public}s is out of range; using 2\u00D72", grid.rows,
                     grid.cols, std::string(where));
    return Grid{2, 2};
}

Json toJson(const Grid& grid) {
    return Json{{"rows", grid.rows}, {"cols", grid.cols}};
}

Grid gridFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "grid");
    Grid grid{jsonfield::requiredInt(obj, "rows"), jsonfield::requiredInt(obj, "cols")};
    return sanitizedGrid(grid, "a stored grid");
}

std::string zoneLabel(std::int64_t index) {
    return "z" + std::to_string(index);
}

std::optional<std::int64_t> zoneIndex(std::string_view label) {
    if (label.size() < 2 || label[0] != 'z')
        return std::nullopt;
    std::string_view rest = label.substr(1);
    bool negative = false;
    // `rest` has at least one character here because of the size check above; only removing a sign
    // can empty it, as with "z-".
    if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return std::nullopt;
    for (char c : rest)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse the magnitude as unsigned so "-9223372036854775808" fits as well.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    // Digits too large even for 64 unsigned bits end here with an error code; those between the
    // signed and unsigned limits are caught below.
    if (ec != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative)
        return magnitude <= maxPositive ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                        : std::nullopt;
    if (magnitude > maxPositive + 1)
        return std::nullopt;
    // The magnitude 2^63 has no positive signed counterpart to negate, so the minimum is returned
    // directly.
    return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

} // namespace pelmix
