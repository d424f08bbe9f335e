// Coarser groupings of the grid's zones (columns, halves, rows, corners) on which the evaluation also measures
// the classifiers.
#pragma once

#include "engine/records/Grid.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

struct Layout {
    std::string name;
    // A sample label's class in this layout, or nothing when the sample takes no part in it.
    std::function<std::optional<std::string>(const std::string&)> map;
};

namespace Layouts {

inline constexpr std::string_view full = "Full grid";

// "Full grid", then "Columns", "Left / right", "Rows", "Top / bottom" and "Corners" where the grid offers them.
// A grid outside 1…6 rows or columns is taken as 2×2.
std::vector<Layout> all(Grid grid);

} // namespace Layouts
} // namespace pelmix
