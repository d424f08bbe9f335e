/*
 * Builds the groupings a grid supports, each a name with a function from a sample label to its
 * class. The full grid passes labels through unchanged; the others share one wrapper that keeps
 * noise as its own class, turns a zone label into row and column and asks a small rule per layout.
 * The halves and the corners leave out a middle row or column, which belongs to neither side.
 */
#include "engine/recogniser/Layouts.h"

#include "engine/records/TapSample.h"

namespace pelmix::Layouts {

namespace {

// Maps "noise" to itself and zone i (at row i / cols, column i mod cols) through `cell`; other labels to nothing.
Layout zoneLayout(std::string name, Grid grid,
                  std::function<std::optional<std::string>(std::int64_t r, std::int64_t c)> cell) {
    auto map = [grid, cell = std::move(cell)](const std::string& label) -> std::optional<std::string> {
        if (label == noiseLabel)
            return std::string(noiseLabel);
        const std::optional<std::int64_t> index = zoneIndex(label);
        if (!index)
            return std::nullopt;
        return cell(*index / grid.cols, *index % grid.cols);
    };
    return Layout{std::move(name), std::move(map)};
}

// For a side of 4 the upper half starts at 2; for an odd side the callers have already taken out
// the middle.
bool upperHalf(std::int64_t v, std::int64_t side) {
    return static_cast<double>(v) >= static_cast<double>(side) * 0.5;
}

bool isMiddle(std::int64_t v, std::int64_t side) {
    return side % 2 == 1 && v == side / 2;
}

} // namespace

std::vector<Layout> all(Grid grid) {
    // Must come first: the maps divide by grid.cols, and the conditions below read the sanitised
    // sizes.
    grid = sanitizedGrid(grid, "the evaluation");
    const std::int64_t R = grid.rows, C = grid.cols;
    std::vector<Layout> layouts;
    layouts.push_back(Layout{std::string(full), [](const std::string& label) { return std::optional(label); }});
    // With two columns, Left / right already separates them, so Columns starts at three; Rows
    // works alike.
    if (C >= 3)
        layouts.push_back(zoneLayout(
            "Columns", grid, [](std::int64_t, std::int64_t c) { return std::optional("col" + std::to_string(c)); }));
    if (C >= 2)
        layouts.push_back(zoneLayout("Left / right", grid, [C](std::int64_t, std::int64_t c) {
            if (isMiddle(c, C))
                return std::optional<std::string>();
            return std::optional<std::string>(upperHalf(c, C) ? "R" : "L");
        }));
    if (R >= 3)
        layouts.push_back(zoneLayout(
            "Rows", grid, [](std::int64_t r, std::int64_t) { return std::optional("row" + std::to_string(r)); }));
    if (R >= 2)
        layouts.push_back(zoneLayout("Top / bottom", grid, [R](std::int64_t r, std::int64_t) {
            if (isMiddle(r, R))
                return std::optional<std::string>();
            return std::optional<std::string>(upperHalf(r, R) ? "B" : "T");
        }));
    // On a 2 × 2 grid each corner would be a single zone, repeating the full grid.
    if (R >= 2 && C >= 2 && !(R == 2 && C == 2))
        layouts.push_back(zoneLayout("Corners", grid, [R, C](std::int64_t r, std::int64_t c) {
            if (isMiddle(r, R) || isMiddle(c, C))
                return std::optional<std::string>();
            return std::optional<std::string>(std::string("q") + (upperHalf(r, R) ? "1" : "0") +
                                              (upperHalf(c, C) ? "1" : "0"));
        }));
    return layouts;
}

} // namespace pelmix::Layouts
