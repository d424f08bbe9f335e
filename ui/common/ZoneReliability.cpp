/*
 * Divides each row's diagonal count by the row's sum, so a first row of 8, 1, 1 gives its zone
 * 0.8.
 */
#include "ui/common/ZoneReliability.h"

#include <limits>

namespace pelmix {

std::map<int, double> zoneReliability(const ModelReport& report) {
    std::map<int, double> out;
    if (!report.confusion)
        return out;
    const auto& matrix = *report.confusion;
    for (std::size_t j = 0; j < report.labels.size() && j < matrix.size(); ++j) {
        const auto zone = zoneIndex(report.labels[j]);
        if (!zone || *zone < 0 || *zone > std::numeric_limits<int>::max())
            continue;
        const auto& row = matrix[j];
        if (row.size() <= j)
            continue;
        double sum = 0;
        bool valid = true;
        for (const std::int64_t count : row) {
            // One negative count drops the whole row, since the share could then leave 0…1.
            valid = valid && count >= 0;
            sum += static_cast<double>(count);
        }
        if (!valid || sum <= 0)
            continue;
        // If two labels name the same zone, the later row wins.
        out[static_cast<int>(*zone)] = static_cast<double>(row[j]) / sum;
    }
    return out;
}

} // namespace pelmix
