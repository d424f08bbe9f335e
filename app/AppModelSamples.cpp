#include "app/AppModel.h"
#include "engine/recogniser/Features.h"
#include "engine/recogniser/TapStrength.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace pelmix {
namespace {

// Stored windows keep three decimals for the gyroscope and four for the accelerometer.
StoredRows rounded(const Window& window, double scale) {
    StoredRows rows;
    rows.reserve(window.size());
    for (const auto& row : window)
        rows.push_back({std::round(row[0] * scale) / scale, std::round(row[1] * scale) / scale,
                        std::round(row[2] * scale) / scale});
    return rows;
}

bool allFinite(const StoredRows& rows) {
    for (const auto& row : rows)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

constexpr std::int64_t kLargestID = std::numeric_limits<std::int64_t>::max();

std::int64_t smallestUnusedPositive(const std::set<std::int64_t>& used) {
    std::int64_t id = 1;
    for (auto it = used.lower_bound(1); it != used.end() && *it == id; ++it)
        ++id;
    return id;
}

// `candidate` or the first id above it that no sample holds; counting never passes the largest 64-bit integer:
// from there on the smallest unused positive id.
std::int64_t freeSampleID(const std::set<std::int64_t>& used, std::int64_t candidate) {
    for (std::int64_t id = std::max<std::int64_t>(candidate, 1);; ++id) {
        if (!used.count(id))
            return id;
        if (id == kLargestID)
            return smallestUnusedPositive(used);
    }
}

} // namespace

std::optional<std::int64_t> AppModel::addSample(const TapEvent& event, const std::string& label) {
    TapSample sample;
    sample.label = label;
    sample.wall = event.date;
    if (event.lid)
        sample.lid = *event.lid;
    sample.peakG = event.peakG;
    sample.peakA = event.peakA;
    sample.g = rounded(event.g, 1000);
    sample.a = rounded(event.a, 10000);
    // No file may hold a value that is not finite; such a tap is dropped rather than stored.
    if (!std::isfinite(sample.wall) || !std::isfinite(sample.peakG) || !std::isfinite(sample.peakA) ||
        !allFinite(sample.g) || !allFinite(sample.a))
        return std::nullopt;
    // After the largest id was taken the ids count up from the smallest free one and step over those in use.
    sample.id = freeSampleID(sampleIDs_, nextSampleID_);
    sampleIDs_.insert(sample.id);
    nextSampleID_ = sample.id == kLargestID ? kLargestID : sample.id + 1;
    features_[sample.id] = Features::extract(sample.g, sample.a);
    dataset_.samples.push_back(std::move(sample));
    Q_EMIT datasetChanged();
    scheduleSave();
    return dataset_.samples.back().id;
}

std::vector<double> AppModel::zoneStrengths() const {
    std::vector<double> peaks;
    for (const auto& sample : dataset_.samples)
        if (sample.label != noiseLabel)
            peaks.push_back(sample.peakG);
    return peaks;
}

double AppModel::minTapStrength() const {
    return config_.autoTapStrength ? TapStrength::learned(zoneStrengths()) : config_.minTapStrength;
}

void AppModel::noteSampleIDs() {
    sampleIDs_.clear();
    for (const auto& sample : dataset_.samples)
        sampleIDs_.insert(sample.id);
}

void AppModel::scheduleSave() {
    scheduler_.cancel(saveTask_);
    saveScheduled_ = true;
    saveTask_ = scheduler_.after(0.4, [this, snapshot = dataset_, profile = config_.activeProfileID] {
        saveTask_ = 0;
        // Handed to the writer: from here on only the writer's queue holds this save, and a flush drains it.
        saveScheduled_ = false;
        writer_.enqueue([store = services_.store, snapshot, profile] { store.save(snapshot, profile); });
    });
}

void AppModel::flushSave() {
    if (!saveScheduled_) {
        // Nothing waits for the debounce: finish what the writer still holds, write nothing more.
        writer_.runNow([] {});
        return;
    }
    scheduler_.cancel(saveTask_);
    saveTask_ = 0;
    saveScheduled_ = false;
    writer_.runNow([this] { services_.store.save(dataset_, config_.activeProfileID); });
}

void AppModel::loadDataset(const std::string& profile) {
    setDataset(services_.store.loadDataset(profile));
    features_.clear();
    // An id stored more than once names no single sample: those samples keep no cached features, so each is
    // trained on its own windows.
    std::set<std::int64_t> seen, repeated;
    for (const auto& sample : dataset_.samples)
        if (!seen.insert(sample.id).second)
            repeated.insert(sample.id);
    for (const auto& sample : dataset_.samples)
        if (!repeated.count(sample.id))
            features_[sample.id] = Features::extract(sample.g, sample.a);

    if (seen.empty())
        nextSampleID_ = 1;
    else if (*seen.rbegin() < kLargestID)
        nextSampleID_ = std::max<std::int64_t>(*seen.rbegin() + 1, 1);
    else // the largest id is taken, so counting up would overflow: use the smallest free positive id
        nextSampleID_ = smallestUnusedPositive(seen);
}

std::int64_t AppModel::count(const std::string& label) const {
    return dataset_.count(label);
}

std::int64_t AppModel::usableCount(const std::string& label) const {
    const double minimum = minTapStrength();
    std::int64_t n = 0;
    for (const auto& sample : dataset_.samples)
        if (sample.label == label && (sample.label == noiseLabel || sample.peakG >= minimum))
            ++n;
    return n;
}

std::int64_t AppModel::softTapCount() const {
    const double minimum = minTapStrength();
    std::int64_t n = 0;
    for (const auto& sample : dataset_.samples)
        if (sample.label != noiseLabel && !(sample.peakG >= minimum))
            ++n;
    return n;
}

void AppModel::deleteSamples(const std::string& label) {
    dataset_.samples.eraseIf([&](const TapSample& sample) {
        if (sample.label != label)
            return false;
        features_.erase(sample.id);
        return true;
    });
    noteSampleIDs();
    Q_EMIT datasetChanged();
    scheduleSave();
    retrain();
}

void AppModel::clearData() {
    dataset_.samples.clear();
    sampleIDs_.clear();
    Q_EMIT datasetChanged();
    ++trainGeneration_;
    assign(isTraining_, false, &AppModel::isTrainingChanged);
    setTrainedModel(std::nullopt, std::nullopt, std::nullopt);
    scheduleSave();
    noteProfileSummary();
    // The training a calibration may wait for was just dropped: nothing newer will finish it.
    calibrationTrainingFinished();
}

} // namespace pelmix
