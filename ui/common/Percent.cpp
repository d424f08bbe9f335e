/*
 * Turns a fraction into a whole percentage and its text, with unusable values passed along as an
 * empty optional.
 */
#include "ui/common/Percent.h"

#include <cmath>

namespace pelmix {

std::optional<long long> percent(double fraction) {
    const double value = std::round(fraction * 100);
    // Must precede the cast, which is undefined for NaN or out-of-range values.
    if (!std::isfinite(value) || std::abs(value) > 1e15)
        return std::nullopt;
    return static_cast<long long>(value);
}

QString percentText(std::optional<double> fraction) {
    const auto value = fraction ? percent(*fraction) : std::nullopt;
    return value ? QString::fromStdString(std::to_string(*value)) + "%" : QString::fromUtf8("\u2013");
}

} // namespace pelmix
