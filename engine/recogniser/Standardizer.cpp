#include "engine/recogniser/Standardizer.h"

#include <cmath>

namespace pelmix {

namespace {

double valueAt(const FeatureVector& row, std::size_t j) {
    return j < row.size() ? row[j] : 0.0;
}

} // namespace

// Each feature's sums run over the rows in order; the rows are walked one after another, all features at once, so
// every row is read from memory once per pass.
Standardizer::Standardizer(const FeatureRows& rows) {
    if (rows.empty() || rows[0].empty())
        return;
    const std::size_t d = rows[0].size();
    const auto count = static_cast<double>(rows.size());
    mean.assign(d, 0.0);
    scale.assign(d, 1.0);
    std::vector<double> sum(d, 0.0), squares(d, 0.0);
    for (const FeatureVector& row : rows)
        for (std::size_t j = 0; j < d; ++j)
            sum[j] += valueAt(row, j);
    for (std::size_t j = 0; j < d; ++j)
        mean[j] = sum[j] / count;
    for (const FeatureVector& row : rows)
        for (std::size_t j = 0; j < d; ++j) {
            const double diff = valueAt(row, j) - mean[j];
            squares[j] += diff * diff;
        }
    for (std::size_t j = 0; j < d; ++j) {
        const double s = std::sqrt(squares[j] / count);
        scale[j] = s > 1e-12 ? s : 1.0;
    }
}

FeatureVector Standardizer::transform(const FeatureVector& x) const {
    FeatureVector out = x;
    transformInPlace(out);
    return out;
}

void Standardizer::transformInPlace(FeatureVector& x) const {
    const auto& w = Features::weights();
    for (std::size_t j = 0; j < x.size(); ++j) {
        const double weight = j < w.size() ? w[j] : 1.0;
        const double m = j < mean.size() ? mean[j] : 0.0;
        const double s = j < scale.size() ? scale[j] : 1.0;
        x[j] = (weight * (x[j] - m)) / s;
    }
}

} // namespace pelmix
