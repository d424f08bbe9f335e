#include "engine/detector/Ring3.h"

#include <algorithm>

namespace pelmix {

Window Ring3::resample(double start, int n, double fs) const {
    Window rows(static_cast<std::size_t>(std::max(n, 0)), Vec3{0, 0, 0});
    if (count == 0)
        return rows;
    // Newest towards oldest, up to and including the first sample earlier than start − 0.01 s, so the first grid
    // points have a sample on their left.
    std::vector<int> slots;
    for (int i = 0; i < count; ++i) {
        const int s = slot(i);
        slots.push_back(s);
        if (t[static_cast<std::size_t>(s)] < start - 0.01)
            break;
    }
    if (slots.size() < 2)
        return rows;
    std::reverse(slots.begin(), slots.end());
    const std::size_t m = slots.size();
    std::size_t seg = 0;
    for (int j = 0; j < n; ++j) {
        const double tj = start + static_cast<double>(j) / fs;
        while (seg < m - 2 && tj > t[static_cast<std::size_t>(slots[seg + 1])])
            ++seg;
        const double t0 = t[static_cast<std::size_t>(slots[seg])];
        const double t1 = t[static_cast<std::size_t>(slots[seg + 1])];
        const Vec3& v0 = v[static_cast<std::size_t>(slots[seg])];
        const Vec3& v1 = v[static_cast<std::size_t>(slots[seg + 1])];
        double w = t1 - t0 > 0 ? (tj - t0) / (t1 - t0) : 0;
        w = std::clamp(w, 0.0, 1.0);
        Vec3& row = rows[static_cast<std::size_t>(j)];
        for (int c = 0; c < 3; ++c)
            row[c] = v0[c] + (v1[c] - v0[c]) * w;
    }
    return rows;
}

} // namespace pelmix
