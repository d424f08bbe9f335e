// A fixed-capacity history of timestamped three-axis samples, resampled onto a regular grid for event windows.
#pragma once

#include "engine/records/TapSample.h"

#include <vector>

namespace pelmix {

struct Ring3 {
    int capacity;
    std::vector<double> t;
    std::vector<Vec3> v;
    int head = 0;  // the slot the next sample goes to
    int count = 0; // slots holding samples, at most capacity

    explicit Ring3(int size) : capacity(size), t(static_cast<std::size_t>(size)), v(static_cast<std::size_t>(size)) {}

    // Overwrites the oldest sample once full; never allocates.
    void append(double time, const Vec3& value) {
        t[static_cast<std::size_t>(head)] = time;
        v[static_cast<std::size_t>(head)] = value;
        head = (head + 1) % capacity;
        if (count < capacity)
            ++count;
    }

    // The slot of the i-th newest sample (0 = newest).
    int slot(int i) const { return ((head - 1 - i) % capacity + capacity) % capacity; }

    // n rows at fs per second from `start`, linearly interpolated between stored samples; rows before the oldest
    // sample used take its value, rows after the newest the newest value. Zeros with fewer than two samples.
    Window resample(double start, int n, double fs) const;
};

} // namespace pelmix
