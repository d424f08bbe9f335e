// Cross-validated comparison of the classifier kinds on the full grid and the coarser layouts, with the best
// kind's confusion matrix and learning curve.
#pragma once

#include "engine/recogniser/Classifiers.h"
#include "engine/recogniser/Layouts.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct ModelScore {
    ModelKind kind = ModelKind::logreg;
    std::map<std::string, double> accuracy; // layout name → accuracy 0…1, only where cross-validation ran

    bool operator==(const ModelScore&) const = default;
};

struct LearningPoint {
    int n = 0; // training taps per label
    double accuracy = 0;

    bool operator==(const LearningPoint&) const = default;
};

struct ModelReport {
    std::int64_t sampleCount = 0;
    Grid grid;
    std::vector<std::string> labels; // zone labels by zone index, then "noise"
    std::vector<std::string> layouts;
    std::vector<ModelScore> scores; // one per kind, in kind order
    ModelKind best = ModelKind::logreg;
    std::optional<std::vector<std::vector<std::int64_t>>> confusion; // [true label][predicted label]
    std::vector<LearningPoint> learning;
    std::chrono::system_clock::time_point trainedAt;

    std::optional<double> accuracy(ModelKind kind, std::string_view layout) const;

    // Reports are told apart by when they were made and how many samples they cover.
    bool operator==(const ModelReport& other) const {
        return trainedAt == other.trainedAt && sampleCount == other.sampleCount;
    }
};

namespace Evaluator {

// Stratified folds: each label's rows, shuffled by one SplitMix64(0) in ascending label order, dealt round-robin
// over min(smallest group, 5) folds. Nothing with fewer than two labels or a label with fewer than two rows.
std::optional<std::vector<int>> folds(const std::vector<std::string>& labels);

// One prediction per row, each made without its fold; nothing when `folds` gives nothing. Test rows are never
// augmented. `threads` only spreads the folds; the result is the same for any number.
std::optional<std::vector<std::string>> crossValidate(ModelKind kind, const FeatureRows& X,
                                                      const std::vector<std::string>& labels,
                                                      const std::vector<FeatureRows>& augmented = {},
                                                      unsigned threads = 1);

// The samples of one layout that take part in it (sample indices, ascending), their labels in the layout and
// their folds (nothing where cross-validation cannot run).
struct LayoutRows {
    std::string name;
    std::vector<std::size_t> rows;
    std::vector<std::string> labels;
    std::optional<std::vector<int>> folds;
};

// The layouts of the grid in their order, each with the rows the evaluation cross-validates.
std::vector<LayoutRows> layoutRows(const std::vector<std::string>& labels, Grid grid);

// One fit of the learning curve: `n` training taps per label of repeat `repeat`, the training and test rows in
// the order the fit takes them.
struct LearningSplit {
    int n = 0;
    int repeat = 0;
    std::vector<std::size_t> train, test;
};

// The learning curve's fits, size by size and repeat by repeat within a size.
std::vector<LearningSplit> learningSplits(const std::vector<std::string>& labels, int repeats = 4);

// Seconds of work of each stage of an evaluation, summed over its threads.
struct EvaluationTimes {
    std::map<ModelKind, double> crossValidation; // every layout and fold of the kind
    double learningCurve = 0;
};

// Set from any thread to stop an evaluation: fits not begun yet are skipped, the ones running stop at their next
// optimiser step (or predicted row), and what comes back is incomplete (its caller drops it).
using Cancellation = std::atomic<bool>;

// Accuracy against training taps per label, for the sizes 2, 3, 5, 8, 10, 15, 20, 30, 40 below the smallest
// group, each the mean of `repeats` shuffles (no points for repeats < 1).
std::vector<LearningPoint> learningCurve(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                                         const std::vector<FeatureRows>& augmented = {}, int repeats = 4,
                                         unsigned threads = 1, const Cancellation* cancel = nullptr,
                                         double* seconds = nullptr);

// `alongside` runs on the evaluation's threads once the best kind is known (before evaluate returns), each task
// with that kind, beside the fits still to come: a caller's own fit of the best kind then leaves no thread idle.
ModelReport evaluate(const FeatureRows& X, const std::vector<std::string>& labels, Grid grid,
                     const std::vector<FeatureRows>& augmented = {}, unsigned threads = 1,
                     const Cancellation* cancel = nullptr, EvaluationTimes* times = nullptr,
                     const std::vector<std::function<void(ModelKind)>>& alongside = {});

} // namespace Evaluator
} // namespace pelmix
