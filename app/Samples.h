// Owns the active profile's dataset: its samples and their ids, the features cached per sample, the counts taken
// from them, and the saves (debounced, written one at a time, flushed on demand). A save that failed, of this
// profile or of one switched away from, is tried again until it lands: with the next save, on a timer and at a
// flush.
#pragma once

#include "app/Observed.h"
#include "app/RetryTimer.h"
#include "app/SerialWriter.h"
#include "engine/detector/TapDetector.h"
#include "engine/recogniser/Features.h"
#include "engine/records/Store.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmix {

class Samples : public QObject {
    Q_OBJECT

public:
    // `config` is the model's live configuration: its tap strength settings and its active profile, which a
    // save writes to.
    Samples(Scheduler& scheduler, Background& background, Store store, const AppConfig& config);
    ~Samples() override;

    const Dataset& dataset() const { return dataset_; }
    const Grid& grid() const { return dataset_.grid; }
    // Replaces the dataset and announces it; saves nothing.
    void set(Dataset dataset);
    // Reads the profile's dataset, caches its features and finds the next id.
    void load(const std::string& profile);
    // A sample of the event under `label`, with its save scheduled; none for an event with values that are not
    // finite, or while the dataset is full: neither is stored.
    std::optional<std::int64_t> add(const TapEvent& event, const std::string& label);
    // The dataset holds Dataset::mostSamples samples or more: no tap is recorded until some are deleted.
    bool isFull() const { return dataset_.samples.size() >= Dataset::mostSamples; }
    // Each removes samples, announces and schedules a save.
    void remove(const std::string& label);
    void removeID(std::int64_t id);
    void clear();
    // Keeps only the not-a-tap examples, on `grid`: zone taps of another layout mean nothing.
    void changeGrid(const Grid& grid);

    // The peaks of all zone samples, °/s.
    std::vector<double> zoneStrengths() const;
    // The learned strength when automatic tap strength is on, else the configured one, °/s.
    double minTapStrength() const;
    // Samples of `label` that count for training: every not-a-tap example, zone taps at least minTapStrength.
    std::int64_t usableCount(const std::string& label) const;
    // Zone taps below minTapStrength: stored, never trained on.
    std::int64_t softTapCount() const;
    // Zone taps strong enough to count: the tap count a profile's summary shows.
    std::int64_t countedZoneTaps() const;
    // The features of a sample whose id no other sample holds.
    const std::map<std::int64_t, FeatureVector>& features() const { return features_; }

    // Copies the dataset (its samples shared, so at a cost independent of their number) into a save that runs
    // 0.4 s after the last change.
    void scheduleSave();
    // Writes what is still pending of the dataset's saves at once, on the calling thread: a save waiting for its
    // debounce, one the writer still holds, or one that failed. Nothing is written again when every save has
    // landed. The files (in the data directory) whose save still failed.
    std::vector<std::string> flush();
    // Writes `dataset` as `profile`'s at once, behind every write still queued.
    void writeNow(Dataset dataset, const std::string& profile);
    // Moves `profile`'s dataset file to the Trash, behind the saves already queued for it.
    void trash(const std::string& profile);

Q_SIGNALS:
    void datasetChanged();

private:
    // Recounts the ids the samples hold after a change other than an added sample.
    void noteSampleIDs();
    // The writer's write of `dataset` as `profile`'s, and the file it writes.
    SerialWriter::Write save(Dataset dataset, std::string profile) const;
    std::string fileOf(const std::string& profile) const;

    Scheduler& scheduler_;
    Store store_;
    const AppConfig& config_;
    Dataset dataset_;
    std::map<std::int64_t, FeatureVector> features_;
    std::int64_t nextSampleID_ = 1;
    std::set<std::int64_t> sampleIDs_; // every id a sample holds, so a new sample's id is found without a scan
    Scheduler::TimerID saveTask_ = 0;
    bool saveScheduled_ = false; // a save waits for its debounce (not yet handed to the writer)
    bool fullLogged_ = false;    // a tap refused for a full dataset was logged since the samples last changed
    Lifetime lifetime_;
    SerialWriter writer_;
    RetryTimer retry_;
};

} // namespace pelmix
