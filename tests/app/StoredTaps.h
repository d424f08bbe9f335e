// Stored taps for model tests: samples whose windows differ by zone, so a dataset of two or more labels trains.
#pragma once

#include "engine/detector/TapEvent.h"
#include "engine/records/Grid.h"
#include "engine/records/TapSample.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmix::test {

// A burst at row 24 whose direction depends on the label; `id` adds a little variety between samples.
inline TapSample storedTap(std::int64_t id, const std::string& label, double peak) {
    const double angle =
        label == "noise" ? 2.5 + 0.7 * std::sin(double(id)) : 0.9 * double(zoneIndex(label).value_or(0));
    TapSample sample;
    sample.id = id;
    sample.label = label;
    sample.wall = 1.8e9 + double(id);
    sample.peakG = peak;
    sample.peakA = 0.02;
    for (int r = 0; r < 160; ++r) {
        const double pulse = peak * std::exp(-std::pow((r - 24) / 6.0, 2)) + 0.01 * std::sin(r * 0.37 * double(id));
        sample.g.push_back({pulse * std::cos(angle), pulse * std::sin(angle), 0.3 * pulse});
        sample.a.push_back({0.001 * pulse, -0.002 * pulse, 0.0005 * std::cos(r * 0.1 + double(id))});
    }
    return sample;
}

struct TapRun {
    std::string label;
    int count;
    double peak = 6.0;
};

// The runs in order, ids counting up from `firstID`.
inline Dataset storedDataset(Grid grid, const std::vector<TapRun>& runs, std::int64_t firstID = 1) {
    Dataset dataset{grid, {}};
    std::int64_t id = firstID;
    for (const auto& run : runs)
        for (int i = 0; i < run.count; ++i)
            dataset.samples.push_back(storedTap(id++, run.label, run.peak));
    return dataset;
}

// An event with a stored sample's own windows and peaks, as the detector would hand it over, quiet before the tap.
inline TapEvent sampleEvent(const TapSample& sample, std::int64_t id, double time, double date) {
    TapEvent e;
    e.id = id;
    e.time = time;
    e.date = date;
    e.g = normalizedWindow(sample.g);
    e.a = normalizedWindow(sample.a);
    e.peakG = sample.peakG;
    e.peakA = sample.peakA;
    e.threshold = 1;
    e.noise = 0.05;
    return e;
}

// A detected tap shaped like a stored tap of `label`, quiet before and with nothing to gate it.
inline TapEvent detectedTap(std::int64_t id, const std::string& label, double peak, double time) {
    const TapSample sample = storedTap(id, label, peak);
    TapEvent e;
    e.id = id;
    e.time = time;
    e.date = 1.8e9 + time;
    e.g = normalizedWindow(sample.g);
    e.a = normalizedWindow(sample.a);
    e.peakG = peak;
    e.peakA = sample.peakA;
    e.lid = 110;
    e.threshold = 1.0;
    e.noise = 0.1;
    return e;
}

inline std::vector<std::string> labelsOf(const Dataset& dataset) {
    std::vector<std::string> labels;
    for (const auto& sample : dataset.samples)
        labels.push_back(sample.label);
    return labels;
}

} // namespace pelmix::test
