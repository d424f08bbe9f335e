#include "app/Samples.h"
#include "engine/Log.h"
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

Samples::Samples(Scheduler& scheduler, Background& background, Store store, const AppConfig& config)
    : scheduler_(scheduler), store_(std::move(store)), config_(config),
      writer_(background,
              [&scheduler, note = lifetime_.guarded([this](bool failing) {
                   failing ? retry_.failed() : retry_.landed();
               })](bool failing) { scheduler.post([note, failing]() mutable { note(failing); }); }),
      retry_(scheduler, [this] { writer_.retryFailed(); }) {}

Samples::~Samples() {
    scheduler_.cancel(saveTask_);
}

void Samples::set(Dataset dataset) {
    dataset_ = std::move(dataset);
    noteSampleIDs();
    Q_EMIT datasetChanged();
}

std::optional<std::int64_t> Samples::add(const TapEvent& event, const std::string& label) {
    if (isFull()) {
        // A larger file would be refused when it is read again.
        if (!fullLogged_)
            Log::app().error("Tap not recorded: the profile holds %ld taps, the most it keeps",
                             static_cast<std::int64_t>(dataset_.samples.size()));
        fullLogged_ = true;
        return std::nullopt;
    }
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

std::vector<double> Samples::zoneStrengths() const {
    std::vector<double> peaks;
    for (const auto& sample : dataset_.samples)
        if (sample.label != noiseLabel)
            peaks.push_back(sample.peakG);
    return peaks;
}

double Samples::minTapStrength() const {
    return config_.autoTapStrength ? TapStrength::learned(zoneStrengths()) : config_.minTapStrength;
}

void Samples::noteSampleIDs() {
    fullLogged_ = false;
    sampleIDs_.clear();
    for (const auto& sample : dataset_.samples)
        sampleIDs_.insert(sample.id);
}

SerialWriter::Write Samples::save(Dataset dataset, std::string profile) const {
    return [store = store_, dataset = std::move(dataset), profile = std::move(profile)] {
        return store.save(dataset, profile) != SaveResult::failed;
    };
}

std::string Samples::fileOf(const std::string& profile) const {
    return store_.shownName(store_.datasetURL(profile));
}

void Samples::scheduleSave() {
    scheduler_.cancel(saveTask_);
    saveScheduled_ = true;
    saveTask_ = scheduler_.after(0.4, [this, snapshot = dataset_, profile = config_.activeProfileID] {
        saveTask_ = 0;
        // Handed to the writer: from here on only the writer's queue holds this save, and a flush drains it.
        saveScheduled_ = false;
        writer_.enqueue(fileOf(profile), save(snapshot, profile));
    });
}

std::vector<std::string> Samples::flush() {
    if (saveScheduled_) {
        scheduler_.cancel(saveTask_);
        saveTask_ = 0;
        saveScheduled_ = false;
        const std::string& profile = config_.activeProfileID;
        writer_.runNow(fileOf(profile), save(dataset_, profile));
    }
    // Then what the writer still holds, and the saves that failed once more.
    return writer_.retryNow();
}

void Samples::writeNow(Dataset dataset, const std::string& profile) {
    writer_.runNow(fileOf(profile), save(std::move(dataset), profile));
}

void Samples::trash(const std::string& profile) {
    // Counts as the file's last write: a save of it that failed is not tried again.
    writer_.enqueue(fileOf(profile), [store = store_, profile] {
        store.trashDataset(profile);
        return true;
    });
}

void Samples::load(const std::string& profile) {
    set(store_.loadDataset(profile));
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

std::int64_t Samples::usableCount(const std::string& label) const {
    const double minimum = minTapStrength();
    std::int64_t n = 0;
    for (const auto& sample : dataset_.samples)
        if (sample.label == label && (sample.label == noiseLabel || sample.peakG >= minimum))
            ++n;
    return n;
}

std::int64_t Samples::softTapCount() const {
    const double minimum = minTapStrength();
    std::int64_t n = 0;
    for (const auto& sample : dataset_.samples)
        if (sample.label != noiseLabel && !(sample.peakG >= minimum))
            ++n;
    return n;
}

void Samples::remove(const std::string& label) {
    dataset_.samples.eraseIf([&](const TapSample& sample) {
        if (sample.label != label)
            return false;
        features_.erase(sample.id);
        return true;
    });
    noteSampleIDs();
    Q_EMIT datasetChanged();
    scheduleSave();
}

void Samples::removeID(std::int64_t id) {
    Dataset next = dataset_;
    next.samples.eraseIf([&](const TapSample& sample) { return sample.id == id; });
    features_.erase(id);
    set(std::move(next));
    scheduleSave();
}

void Samples::clear() {
    dataset_.samples.clear();
    sampleIDs_.clear();
    fullLogged_ = false;
    features_.clear();
    Q_EMIT datasetChanged();
    scheduleSave();
}

void Samples::changeGrid(const Grid& grid) {
    Dataset next = dataset_;
    next.samples.eraseIf([&](const TapSample& sample) {
        if (sample.label == noiseLabel)
            return false;
        features_.erase(sample.id);
        return true;
    });
    next.grid = grid;
    set(std::move(next));
    scheduleSave();
}

std::int64_t Samples::countedZoneTaps() const {
    return dataset_.zoneTapCount() - softTapCount();
}

} // namespace pelmix
