// Per-feature centring and scaling with the fixed feature weights, fitted on the training rows.
#pragma once

#include "engine/recogniser/Features.h"

#include <vector>

namespace pelmix {

struct Standardizer {
    std::vector<double> mean;
    std::vector<double> scale; // population standard deviation, or 1.0 where it is not above 1e-12

    Standardizer() = default;
    // Over the length of the first row; a shorter row counts 0 for its missing values.
    explicit Standardizer(const FeatureRows& rows);

    // (w·(x − mean))/scale per feature; values past the fitted length are only weighted.
    FeatureVector transform(const FeatureVector& x) const;
    void transformInPlace(FeatureVector& x) const;

    bool operator==(const Standardizer&) const = default;
};

} // namespace pelmix
