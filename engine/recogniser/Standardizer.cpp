#include "engine/recogniser/Standardizer.h"

#include <cmath>

namespace pelmix {

namespace {

double valueAt(const FeatureVector& row, std::size_t j) {
    return j < row.size() ? row[j] : 0.0;
}

} // namespace

Standardizer::Standardizer(const FeatureRows& rows) {
    if (rows.empty() || rows[0].empty())
        return;
    const std::size_t d = rows[0].size();
    const auto count = static_cast<double>(rows.size());
    mean.assign(d, 0.0);
    scale.assign(d, 1.0);
    for (std::size_t j = 0; j < d; ++j) {
        double sum = 0;
        for (const FeatureVector& row : rows)
            sum += valueAt(row, j);
        mean[j] = sum / count;
        double squares = 0;
        for (const FeatureVector& row : rows) {
            const double diff = valueAt(row, j) - mean[j];
            squares += diff * diff;
        }
        const double s = std::sqrt(squares / count);
        scale[j] = s > 1e-12 ? s : 1.0;
    }
}

FeatureVector Standardizer::transform(const FeatureVector& x) const {
    const auto& w = Features::weights();
    FeatureVector out(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const double weight = j < w.size() ? w[j] : 1.0;
        const double m = j < mean.size() ? mean[j] : 0.0;
        const double s = j < scale.size() ? scale[j] : 1.0;
        out[j] = (weight * (x[j] - m)) / s;
    }
    return out;
}

} // namespace pelmix
