// Generated calibration data for benchmarks and tests: zone taps whose rotation axis, frequency and decay depend
// on the zone's row and column, and not-a-tap bumps with random axes and slow decay. Deterministic per seed.
#pragma once

#include "engine/recogniser/SplitMix64.h"
#include "engine/records/TapSample.h"

#include <cmath>
#include <numbers>

namespace pelmix::synthetic {

struct Burst {
    Vec3 axis;
    double amplitude; // °/s at the gyroscope
    double hertz;
    double decayRows;
    std::size_t onsetRow;
};

inline Window burstWindow(const Burst& b, double scale, double noise, SplitMix64& rng) {
    Window w(kWindowRows, Vec3{0, 0, 0});
    for (std::size_t i = 0; i < kWindowRows; ++i) {
        double envelope = 0;
        if (i >= b.onsetRow) {
            const double t = static_cast<double>(i - b.onsetRow);
            envelope = std::exp(-t / b.decayRows) * std::sin(2 * std::numbers::pi * b.hertz * t / 800.0);
        }
        for (std::size_t k = 0; k < 3; ++k)
            w[i][k] = scale * b.amplitude * b.axis[k] * envelope + rng.uniform(-noise, noise);
    }
    return w;
}

inline TapSample sampleOf(std::int64_t id, std::string label, const Burst& burst, SplitMix64& rng) {
    TapSample s;
    s.id = id;
    s.label = std::move(label);
    s.wall = 1.7e9 + static_cast<double>(id);
    const Window g = burstWindow(burst, 1.0, 0.05, rng);
    Burst accel = burst;
    accel.axis = {burst.axis[1], burst.axis[2], burst.axis[0]};
    const Window a = burstWindow(accel, 0.001, 0.0005, rng);
    s.peakG = burst.amplitude;
    s.peakA = burst.amplitude * 0.001;
    s.g = storedRows(g);
    s.a = storedRows(a);
    return s;
}

// `perZone` taps of every zone (zone by zone), then `noise` not-a-tap samples; ids count from 1.
inline Dataset dataset(Grid grid, int perZone, int noise, std::uint64_t seed = 1) {
    SplitMix64 rng(seed);
    Dataset d;
    d.grid = grid;
    std::int64_t id = 1;
    for (std::int64_t z = 0; z < grid.count(); ++z) {
        const double r = static_cast<double>(z / grid.cols), c = static_cast<double>(z % grid.cols);
        for (int k = 0; k < perZone; ++k) {
            Burst b;
            b.axis = {c - 0.5 * static_cast<double>(grid.cols - 1) + rng.uniform(-0.1, 0.1),
                      r - 0.5 * static_cast<double>(grid.rows - 1) + rng.uniform(-0.1, 0.1), 0.6};
            b.amplitude = rng.uniform(12, 30);
            b.hertz = 50 + 25 * r + rng.uniform(-3, 3);
            b.decayRows = 8 + 4 * c + rng.uniform(-1, 1);
            b.onsetRow = 24 + rng.below(3);
            d.samples.push_back(sampleOf(id++, zoneLabel(z), b, rng));
        }
    }
    for (int k = 0; k < noise; ++k) {
        Burst b;
        b.axis = {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
        b.amplitude = rng.uniform(4, 40);
        b.hertz = rng.uniform(5, 20);
        b.decayRows = rng.uniform(30, 60);
        b.onsetRow = rng.below(40);
        d.samples.push_back(sampleOf(id++, std::string(noiseLabel), b, rng));
    }
    return d;
}

// `dataset` as the program stores recorded taps: gyroscope values to three decimals, accelerometer values to four.
// Its file is then as large as a recorded one of that many taps, a fraction of the size of full-precision values.
inline Dataset asStored(Dataset dataset) {
    const auto round = [](StoredRows& rows, double scale) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (double& v : rows[r])
                v = std::round(v * scale) / scale;
    };
    for (std::size_t i = 0; i < dataset.samples.size(); ++i) {
        TapSample& sample = dataset.samples.edit(i);
        round(sample.g, 1000);
        round(sample.a, 10000);
    }
    return dataset;
}

} // namespace pelmix::synthetic
