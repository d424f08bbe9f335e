/*
 * Trains a classifier on standardised feature rows and judges new taps by class probability and by
 * distance to known rows. The constructor turns labels into class indices, appends the augmented
 * copies, fits the scaler, and only then builds the classifier and the radii from the scaled rows.
 * predict() puts a tap through the same scaler, so its distances are comparable with those radii.
 */
#include "engine/recogniser/ZoneModel.h"

#include "engine/recogniser/Features.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmix {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

double noveltyRadius(const FeatureRows& rows) {
    // Too few rows say little about the spread; an infinite radius switches the novelty test off
    // for the class.
    if (rows.size() < 3)
        return infinity;
    std::vector<double> nearest(rows.size(), infinity);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t k = 0; k < rows.size(); ++k)
            if (k != i)
                nearest[i] = std::min(nearest[i], distance(rows[i], rows[k]));
    // Rows at 0, 1 and 3 on a line have nearest distances 1, 1 and 2. The position is 0.95 · 2 =
    // 1.9, so the radius is 1 + 0.9 · (2 - 1) = 1.9.
    const double r = percentile(std::move(nearest), 95);
    return r > 0 ? r : infinity;
}

} // namespace

double percentile(std::vector<double> values, double q) {
    if (values.empty() || std::isnan(q))
        return std::numeric_limits<double>::quiet_NaN();
    // NaN sorts last. Plain < would not be a valid ordering with NaN present, which std::sort
    // requires.
    std::sort(values.begin(), values.end(),
              [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    const double last = static_cast<double>(values.size() - 1);
    const double pos = std::clamp(q / 100 * last, 0.0, last);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(values.size() - 1, lo + 1);
    return values[lo] + (pos - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

ZoneModel::ZoneModel(ModelKind kind_, const FeatureRows& X, const std::vector<std::string>& labels,
                     const std::vector<FeatureRows>& augmented)
    : kind(kind_) {
    // Surplus rows or labels without a partner are dropped.
    const std::size_t given = std::min(X.size(), labels.size());
    const std::vector<std::string> given_labels(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(given));
    classes = sortedClasses(given_labels);
    auto indexOf = [&](const std::string& label) {
        return static_cast<int>(std::lower_bound(classes.begin(), classes.end(), label) - classes.begin());
    };
    FeatureRows rows(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(given));
    for (std::size_t i = 0; i < given; ++i)
        y.push_back(indexOf(labels[i]));
    // A copy takes its sample's label. Copies must follow all given rows, because the radius loop
    // treats the first `given` entries as the originals.
    for (std::size_t i = 0; i < given && i < augmented.size(); ++i)
        for (const FeatureVector& copy : augmented[i]) {
            rows.push_back(copy);
            y.push_back(indexOf(labels[i]));
        }
    scaler = Standardizer(rows);
    Z.reserve(rows.size());
    for (const FeatureVector& row : rows)
        Z.push_back(scaler.transform(row));
    classifier = makeClassifier(kind, Z, y, static_cast<int>(classes.size()));

    radius.assign(classes.size(), infinity);
    for (std::size_t c = 0; c < classes.size(); ++c) {
        FeatureRows members;
        // Copies are left out: one lying close to its sample would shrink the nearest distances
        // and so the radius.
        for (std::size_t i = 0; i < given; ++i)
            if (y[i] == static_cast<int>(c))
                members.push_back(Z[i]);
        radius[c] = noveltyRadius(members);
    }
}

Prediction ZoneModel::predict(const FeatureVector& x, double rejectFactor) const {
    Prediction out;
    // A vector with a non-finite value lies nowhere near any training tap.
    if (classes.empty() || !Features::isFinite(x)) {
        out.rejected = "Unfamiliar tap";
        return out;
    }
    const FeatureVector z = scaler.transform(x);
    const std::vector<double> p = classifier->probabilities(z);
    const std::size_t best = firstMaximum(p);
    double dmin = infinity;
    // Here the augmented copies count too, so a tap near a copy is familiar.
    for (std::size_t i = 0; i < Z.size(); ++i)
        if (y[i] == static_cast<int>(best))
            dmin = std::min(dmin, distance(Z[i], z));
    out.label = classes[best];
    out.confidence = best < p.size() ? p[best] : 0.0;
    // With radius 1.9 and factor 2, a tap is rejected once dmin exceeds 3.8.
    out.novelty = std::isfinite(radius[best]) ? dmin / radius[best] : 0.0;
    // Noise is tested first, so its message wins over novelty. Label and confidence stay filled in
    // on rejection; callers must check `rejected`.
    if (out.label == noiseLabel)
        out.rejected = "Looks like a bump, not a tap";
    else if (out.novelty > rejectFactor)
        out.rejected = "Unfamiliar tap";
    return out;
}

} // namespace pelmix
