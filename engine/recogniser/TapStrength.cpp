/*
 * Sorts the peaks and scales their median, so a single outlying tap hardly moves the result.
 */
#include "engine/recogniser/TapStrength.h"

#include <algorithm>
#include <cmath>

namespace pelmix::TapStrength {

double learned(std::vector<double> peaks) {
    std::erase_if(peaks, [](double p) { return std::isnan(p); });
    if (peaks.empty())
        return floor;
    std::sort(peaks.begin(), peaks.end());
    const std::size_t n = peaks.size();
    // Peaks 2, 4, 5 and 9 have median 4.5, which gives 3.0 below.
    const double median = n % 2 == 1 ? peaks[n / 2] : (peaks[n / 2 - 1] + peaks[n / 2]) * 0.5;
    const double result = std::max(median * fraction, floor);
    return result >= ceiling ? ceiling : result;
}

} // namespace pelmix::TapStrength
