// Percentages shown in windows: whole numbers, halves rounded away from zero (0.625 → 63), never through printf or
// QString::number, which round halves to even.
#pragma once

#include <QString>

#include <optional>

namespace pelmix {

// fraction × 100 rounded half away from zero; none for a value that is not finite or does not fit.
std::optional<long long> percent(double fraction);
// "63%"; "–" (an en dash) for no value or one that is not finite.
QString percentText(std::optional<double> fraction);

} // namespace pelmix
