// The zone layout of the screen and the labels of its zones ("z0", "z1", ... row by row).
#pragma once

#include "engine/records/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

struct Grid {
    std::int64_t rows = 2;
    std::int64_t cols = 2;

    // Rows and columns accepted from any stored or incoming grid; others are replaced by 2×2.
    static constexpr std::int64_t kMaxSide = 6;

    std::int64_t count() const { return rows * cols; }
    // "2×3": rows, U+00D7, columns.
    std::string title() const;
    // 2×2, 2×3, 3×3: the layouts offered, in the order offered.
    static const std::vector<Grid>& presets();

    bool operator==(const Grid&) const = default;
};

// A grid whose rows and cols both lie in 1…kMaxSide is kept; any other becomes 2×2 and is logged with `where`.
// Every grid from a file or another process passes through here, so no caller divides by zero or allocates
// without bound.
Grid sanitizedGrid(Grid grid, std::string_view where);

Json toJson(const Grid& grid);
// "rows" and "cols" are required integers; the result is sanitized.
Grid gridFromJson(const Json& value);

// "z" + index.
std::string zoneLabel(std::int64_t index);
// The index of a zone label: "z", an optional sign, ASCII digits, fitting 64 bits. Not checked against a grid.
std::optional<std::int64_t> zoneIndex(std::string_view label);

} // namespace pelmix

template <> struct std::hash<pelmix::Grid> {
    size_t operator()(const pelmix::Grid& g) const noexcept {
        size_t h = std::hash<std::int64_t>()(g.rows);
        return h ^ (std::hash<std::int64_t>()(g.cols) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
