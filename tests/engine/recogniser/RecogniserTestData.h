// Small builders of windows and feature rows for the recogniser's tests.
#pragma once

#include "engine/recogniser/Features.h"
#include "engine/recogniser/SplitMix64.h"

#include <functional>

namespace pelmix::test {

// A 160-row window whose row i is row(i).
inline Window windowOf(const std::function<Vec3(std::size_t)>& row) {
    Window w(kWindowRows);
    for (std::size_t i = 0; i < kWindowRows; ++i)
        w[i] = row(i);
    return w;
}

inline Window zeroWindow() {
    return Window(kWindowRows, Vec3{0, 0, 0});
}

// Rows scattered around one centre per label, in the order given.
inline FeatureRows clusteredRows(const std::vector<std::vector<double>>& centres, const std::vector<int>& which,
                                 double spread, std::uint64_t seed) {
    SplitMix64 rng(seed);
    FeatureRows rows;
    for (int c : which) {
        FeatureVector row = centres[static_cast<std::size_t>(c)];
        for (double& v : row)
            v += rng.uniform(-spread, spread);
        rows.push_back(row);
    }
    return rows;
}

} // namespace pelmix::test
