/*
 * Scores each model kind by cross-validation on every layout of a grid, picks the kind with the
 * best full-grid accuracy and draws that kind's learning curve. Labels are mapped per layout, the
 * kept rows are dealt into folds, and each fold is predicted by a fit on the others; joining the
 * folds gives one prediction per row to compare with its label. The random orders come from
 * generators with fixed seeds, so the same labels give the same folds and splits. In evaluate()
 * the fits run in parallel into slots sized beforehand, and the one thing tasks wait for is the
 * best kind, guarded by a mutex and a condition variable.
 */
#include "engine/recogniser/Evaluator.h"

#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/Parallel.h"
#include "engine/recogniser/SplitMix64.h"
#include "engine/records/TapSample.h"
#include "platform/process/Heap.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace pelmix {

// Empty in two cases: the report holds no score for the kind, or the layout had no folds and so
// left no entry in the score's map.
std::optional<double> ModelReport::accuracy(ModelKind kind, std::string_view layout) const {
    for (const ModelScore& score : scores)
        if (score.kind == kind) {
            auto it = score.accuracy.find(std::string(layout));
            if (it == score.accuracy.end())
                return std::nullopt;
            return it->second;
        }
    return std::nullopt;
}

namespace Evaluator {

namespace {

using Group = std::vector<std::size_t>;

// A null pointer means the work cannot be cancelled. Relaxed order is enough because the flag only
// asks for a stop and publishes no other data.
bool cancelled(const Cancellation* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Row indices by label, labels ascending, each group in row order.
std::map<std::string, Group> groupByLabel(const std::vector<std::string>& labels) {
    // The map's ascending order also fixes the order in which groups draw from a shared generator,
    // so an unordered container would change folds and splits.
    std::map<std::string, Group> groups;
    for (std::size_t i = 0; i < labels.size(); ++i)
        groups[labels[i]].push_back(i);
    return groups;
}

// Forward Fisher–Yates.
void shuffle(Group& group, SplitMix64& rng) {
    const std::size_t n = group.size();
    // Position j swaps with one of the positions j to n - 1, so a group of 3 draws below(3) and
    // then below(2). Writing the condition as j + 1 < n keeps an empty group from wrapping around.
    // A group uses n - 1 draws, so its size affects the shuffles of the groups after it on the
    // same generator.
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const auto r = static_cast<std::size_t>(rng.below(n - j));
        if (r != 0)
            std::swap(group[j], group[j + r]);
    }
}

// Trains on `train` (with their augmented copies) and predicts `test`.
std::vector<std::string> predictRows(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                                     const std::vector<FeatureRows>& augmented, const Group& train, const Group& test) {
    FeatureRows trainX, testX;
    std::vector<std::string> trainLabels;
    std::vector<FeatureRows> trainAugmented;
    for (std::size_t i : train) {
        trainX.push_back(X[i]);
        trainLabels.push_back(labels[i]);
        // The copies stay parallel to trainX: one entry per training row, empty for a row past the
        // end of the list, or no entries at all when none were given. Copies of test rows are left
        // out, since they would let the fit see near-duplicates of what it is tested on.
        if (!augmented.empty())
            trainAugmented.push_back(i < augmented.size() ? augmented[i] : FeatureRows{});
    }
    for (std::size_t i : test)
        testX.push_back(X[i]);
    return fitPredict(kind, trainX, trainLabels, testX, trainAugmented);
}

// The rows of one layout with their mapped labels, and their folds.
struct Subset {
    // X, labels, augmented (unless empty) and folds are all indexed by position within the subset,
    // not by the row number in the full data.
    FeatureRows X;
    std::vector<std::string> labels;
    std::vector<FeatureRows> augmented;
    std::optional<std::vector<int>> folds;
    int foldCount = 0;
};

// Every index in layout.rows must be below X.size(). The layout comes by value so that its labels
// and folds can be moved out.
Subset makeSubset(const FeatureRows& X, const std::vector<FeatureRows>& augmented, LayoutRows layout) {
    Subset s;
    for (std::size_t i : layout.rows) {
        s.X.push_back(X[i]);
        if (!augmented.empty())
            s.augmented.push_back(i < augmented.size() ? augmented[i] : FeatureRows{});
    }
    s.labels = std::move(layout.labels);
    s.folds = std::move(layout.folds);
    // Fold numbers run from 0 without gaps, so the highest plus one is the count: folds 0, 1 and 2
    // give 3. Without folds the count stays 0 and the layout gets no fits.
    if (s.folds)
        s.foldCount = *std::max_element(s.folds->begin(), s.folds->end()) + 1;
    return s;
}

// A row whose label maps to nothing is dropped, and rows keeps the original positions of those
// that stay.
LayoutRows mappedRows(const std::vector<std::string>& labels,
                      const std::function<std::optional<std::string>(const std::string&)>& map) {
    LayoutRows layout;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (std::optional<std::string> mapped = map(labels[i])) {
            layout.rows.push_back(i);
            layout.labels.push_back(std::move(*mapped));
        }
    // Folds are dealt on the mapped labels, since merging changes the group sizes: two labels of 3
    // rows mapped to one name form a single group of 6. A row can therefore be in different folds
    // in different layouts.
    layout.folds = folds(layout.labels);
    return layout;
}

// The share of the split's test rows predicted right by a fit on its training rows.
double splitAccuracy(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                     const std::vector<FeatureRows>& augmented, const LearningSplit& split) {
    // predictRows answers in the order of split.test, so p[k] belongs to row split.test[k].
    // Predictions that did not come back count as wrong because the divisor is the whole test set,
    // which must not be empty; learningSplits leaves at least one test row per label.
    const std::vector<std::string> p = predictRows(kind, X, labels, augmented, split.train, split.test);
    std::size_t correct = 0;
    for (std::size_t k = 0; k < split.test.size() && k < p.size(); ++k)
        if (p[k] == labels[split.test[k]])
            ++correct;
    return static_cast<double>(correct) / static_cast<double>(split.test.size());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Predictions of fold f, in row order of the fold's rows.
void predictFold(ModelKind kind, const Subset& s, int f, std::vector<std::string>& predictions) {
    // The predictions vector must already have one element per subset row. Only the elements of
    // fold f's rows are written, so the result can be joined by row number without a lookup.
    Group train, test;
    for (std::size_t i = 0; i < s.labels.size(); ++i)
        ((*s.folds)[i] == f ? test : train).push_back(i);
    std::vector<std::string> p = predictRows(kind, s.X, s.labels, s.augmented, train, test);
    for (std::size_t k = 0; k < test.size() && k < p.size(); ++k)
        predictions[test[k]] = std::move(p[k]);
}

// Every row's prediction from the fit that left out its fold; perFold[f] holds fold f's predictions in place.
std::vector<std::string> joinFolds(const Subset& s, const std::vector<std::string>* perFold) {
    // Needs s.folds, and perFold must point to foldCount consecutive vectors of full length. With
    // folds 0, 1, 0, rows 0 and 2 come from perFold[0] and row 1 from perFold[1].
    std::vector<std::string> predictions(s.labels.size());
    for (std::size_t i = 0; i < predictions.size(); ++i)
        predictions[i] = perFold[(*s.folds)[i]][i];
    return predictions;
}

// Needs a prediction for every row and at least one row. Callers pass only subsets with folds,
// which have at least two labels of two rows.
double accuracyOf(const std::vector<std::string>& predictions, const std::vector<std::string>& truth) {
    std::size_t correct = 0;
    for (std::size_t i = 0; i < truth.size(); ++i)
        if (predictions[i] == truth[i])
            ++correct;
    return static_cast<double>(correct) / static_cast<double>(truth.size());
}

// Sorts by zone index with the noise label last, since false orders before true in the pair.
// Labels without a zone index count as 0, and the stable sort keeps equal keys in byte order.
std::vector<std::string> displayOrder(const std::vector<std::string>& labels) {
    std::vector<std::string> order = sortedClasses(labels);
    auto key = [](const std::string& label) {
        return std::make_pair(label == noiseLabel, zoneIndex(label).value_or(0));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return order;
}

} // namespace

// Stratified folds: each label's rows are spread evenly, so every fold tests every label and every
// training set still contains it. This needs two labels with at least two rows each; otherwise
// there is no result.
std::optional<std::vector<int>> folds(const std::vector<std::string>& labels) {
    std::map<std::string, Group> groups = groupByLabel(labels);
    if (groups.size() < 2)
        return std::nullopt;
    std::size_t smallest = labels.size();
    for (const auto& [label, group] : groups)
        smallest = std::min(smallest, group.size());
    if (smallest < 2)
        return std::nullopt;
    // The smallest group limits the number of folds, so that no fold lacks a label. Groups of 7
    // and 3 rows give k = 3, with 3, 2 and 2 rows of the first label and one of the second in each
    // fold.
    const std::size_t k = std::min<std::size_t>(smallest, 5);
    std::vector<int> fold(labels.size(), 0);
    // One generator serves all groups in label order, so adding a row to an early label also
    // reshuffles the later ones.
    SplitMix64 rng(0);
    for (auto& [label, group] : groups) {
        shuffle(group, rng);
        for (std::size_t j = 0; j < group.size(); ++j)
            fold[group[j]] = static_cast<int>(j % k);
    }
    return fold;
}

// The result has the order of Layouts::all(grid); evaluate() uses one index for both lists.
std::vector<LayoutRows> layoutRows(const std::vector<std::string>& labels, Grid grid) {
    std::vector<LayoutRows> out;
    for (const Layout& layout : Layouts::all(grid)) {
        out.push_back(mappedRows(labels, layout.map));
        out.back().name = layout.name;
    }
    return out;
}

std::optional<std::vector<std::string>> crossValidate(ModelKind kind, const FeatureRows& X,
                                                      const std::vector<std::string>& labels,
                                                      const std::vector<FeatureRows>& augmented, unsigned threads) {
    // Labels beyond the last row of X are cut off, so that every row index is valid in both lists.
    const std::vector<std::string> given(labels.begin(),
                                         labels.begin() + static_cast<std::ptrdiff_t>(std::min(X.size(), labels.size())));
    // The identity map keeps every row and label, so this is the fold assignment of folds() on the
    // labels as given.
    const Subset s = makeSubset(X, augmented, mappedRows(given, [](const std::string& l) { return std::optional(l); }));
    if (!s.folds)
        return std::nullopt;
    // Each fold gets a full-length vector of its own, so parallel folds need no lock.
    std::vector<std::vector<std::string>> perFold(static_cast<std::size_t>(s.foldCount),
                                                  std::vector<std::string>(s.labels.size()));
    parallelFor(perFold.size(), threads, [&](std::size_t f) { predictFold(kind, s, static_cast<int>(f), perFold[f]); });
    return joinFolds(s, perFold.data());
}

// Splits are ordered by size, then by repeat, so the repeats of one size lie next to each other;
// both learning curves average over such runs. If the smallest group has 9 rows, the sizes are 2,
// 3, 5 and 8, and 4 repeats make 16 splits.
std::vector<LearningSplit> learningSplits(const std::vector<std::string>& labels, int repeats) {
    static constexpr int sizes[] = {2, 3, 5, 8, 10, 15, 20, 30, 40};
    const std::map<std::string, Group> groups = groupByLabel(labels);
    std::size_t smallest = groups.empty() ? 0 : labels.size();
    for (const auto& [label, group] : groups)
        smallest = std::min(smallest, group.size());
    std::vector<int> used;
    // Strictly smaller, so that every label keeps at least one row for testing.
    for (int n : sizes)
        if (static_cast<std::size_t>(n) < smallest)
            used.push_back(n);
    if (repeats < 1 || used.empty())
        return {};

    // A repeat shuffles every group the same way for every size, so larger sizes train on supersets.
    std::vector<std::vector<Group>> shuffled(static_cast<std::size_t>(repeats));
    for (int p = 0; p < repeats; ++p) {
        // Each repeat has its own seed, so it does not depend on how many repeats are asked for.
        SplitMix64 rng(static_cast<std::uint64_t>(p) + 1);
        for (const auto& [label, group] : groups) {
            Group g = group;
            shuffle(g, rng);
            shuffled[static_cast<std::size_t>(p)].push_back(std::move(g));
        }
    }
    std::vector<LearningSplit> splits;
    for (int n : used)
        for (int p = 0; p < repeats; ++p) {
            LearningSplit split{n, p, {}, {}};
            for (const Group& g : shuffled[static_cast<std::size_t>(p)]) {
                // The first n rows of every shuffled group train and the rest test: a group of 9
                // at n = 5 gives 5 and 4. Training sets are balanced across labels even when the
                // groups are not.
                split.train.insert(split.train.end(), g.begin(), g.begin() + n);
                split.test.insert(split.test.end(), g.begin() + n, g.end());
            }
            splits.push_back(std::move(split));
        }
    return splits;
}

// Empty when no size fits the smallest group. Splits skipped after a cancel keep accuracy 0, so
// the points mean something only if cancel was not set. Time is added to *seconds, which the
// caller must initialise.
std::vector<LearningPoint> learningCurve(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                                         const std::vector<FeatureRows>& augmented, int repeats, unsigned threads,
                                         const Cancellation* cancel, double* seconds) {
    const std::size_t rows = std::min(X.size(), labels.size());
    const std::vector<LearningSplit> splits =
        learningSplits(std::vector<std::string>(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(rows)),
                       repeats);
    if (splits.empty())
        return {};
    std::vector<double> accuracy(splits.size()), work(splits.size());
    // Largest sizes first, so the costliest fits do not end up last on one thread.
    parallelFor(splits.size(), threads, [&](std::size_t order) {
        const auto start = std::chrono::steady_clock::now();
        // Set inside the task because a fit looks at the cancellation of the thread it runs on.
        const FitCancellationScope scope(cancel);
        if (cancelled(cancel))
            return;
        // Reverses only the order of work: of 16 splits, order 0 runs job 15. Results still land
        // at the split's own index.
        const std::size_t job = splits.size() - 1 - order;
        accuracy[job] = splitAccuracy(kind, X, labels, augmented, splits[job]);
        work[job] = secondsSince(start);
    });
    // The sum of all tasks' times, which can exceed the elapsed time when several threads work.
    if (seconds)
        for (double w : work)
            *seconds += w;
    std::vector<LearningPoint> points;
    for (std::size_t first = 0; first < splits.size(); first += static_cast<std::size_t>(repeats)) {
        double sum = 0;
        for (std::size_t p = 0; p < static_cast<std::size_t>(repeats); ++p)
            sum += accuracy[first + p];
        points.push_back(LearningPoint{splits[first].n, sum / repeats});
    }
    return points;
}

// The functions in alongside may run at the same time on different threads, and they run even
// after a cancel, when the best kind may rest on unfinished fits. Times are added to *times, not
// set.
ModelReport evaluate(const FeatureRows& Xin, const std::vector<std::string>& labelsIn, Grid grid,
                     const std::vector<FeatureRows>& augmented, unsigned threads, const Cancellation* cancel,
                     EvaluationTimes* times, const std::vector<std::function<void(ModelKind)>>& alongside) {
    // Every fit takes and frees buffers of the same sizes as the one before.
    const HeapKeptWhileBusy heap;
    const std::size_t rows = std::min(Xin.size(), labelsIn.size());
    const FeatureRows X(Xin.begin(), Xin.begin() + static_cast<std::ptrdiff_t>(rows));
    const std::vector<std::string> labels(labelsIn.begin(), labelsIn.begin() + static_cast<std::ptrdiff_t>(rows));
    const std::vector<Layout> layouts = Layouts::all(grid);

    std::vector<Subset> subsets;
    for (LayoutRows& layout : layoutRows(labels, grid))
        subsets.push_back(makeSubset(X, augmented, std::move(layout)));
    // Equals layouts.size() if no layout has that name; then no job counts as full-grid, and
    // chooseBest() finds no accuracies.
    const auto full = static_cast<std::size_t>(
        std::find_if(layouts.begin(), layouts.end(), [](const Layout& l) { return l.name == Layouts::full; }) -
        layouts.begin());

    // Every (kind, layout, fold) fit is independent; each writes its own slot, cvJobs[kind][layout][fold].
    struct Job {
        // Indices into allModelKinds and subsets, not the values themselves.
        std::size_t kind, layout;
        int fold;
    };
    std::vector<Job> jobs;
    std::vector<std::vector<std::size_t>> firstJob(allModelKinds.size(), std::vector<std::size_t>(subsets.size()));
    // The full grid's fits go first: once they are done the best kind is known, and the fits that need it (the
    // learning curve's, those alongside) share the threads with the other layouts' instead of waiting for them.
    for (const bool fullGrid : {true, false})
        for (std::size_t k = 0; k < allModelKinds.size(); ++k)
            for (std::size_t l = 0; l < subsets.size(); ++l)
                if ((l == full) == fullGrid) {
                    // The folds of one kind and layout are pushed one after another, so this index
                    // plus f finds fold f, and joinFolds() can take a pointer to the first. It
                    // refers to real jobs only if the layout has folds.
                    firstJob[k][l] = jobs.size();
                    for (int f = 0; f < subsets[l].foldCount; ++f)
                        jobs.push_back(Job{k, l, f});
                }
    // These jobs form the front of the list, so an index below fullJobs is a full-grid fit.
    std::size_t fullJobs = 0;
    for (const Job& job : jobs)
        fullJobs += job.layout == full ? 1 : 0;
    // Sized before the tasks start and not resized afterwards, so tasks can write to their own
    // elements while others do the same.
    std::vector<std::vector<std::string>> jobPredictions(jobs.size());
    std::vector<double> work(jobs.size());

    // The best kind: a kind without a "Full grid" accuracy counts as −1; only a strictly higher accuracy replaces
    // the choice.
    std::vector<std::optional<double>> fullAccuracy(allModelKinds.size());
    std::vector<std::optional<std::vector<std::string>>> fullPredictions(allModelKinds.size());
    std::size_t best = 0;
    bool learn = false; // whether the best kind has full-grid predictions, and so a learning curve
    std::mutex bestMutex;
    std::condition_variable bestKnown;
    // fullDone and bestChosen are read and written under bestMutex.
    std::size_t fullDone = 0;
    bool bestChosen = false;
    // Reads the full grid's slots, so it may run only when all those fits have finished;
    // bestKind() sees to that.
    auto chooseBest = [&] {
        for (std::size_t k = 0; k < allModelKinds.size(); ++k)
            if (full < subsets.size() && subsets[full].folds) {
                fullPredictions[k] = joinFolds(subsets[full], &jobPredictions[firstJob[k][full]]);
                fullAccuracy[k] = accuracyOf(*fullPredictions[k], subsets[full].labels);
            }
        // Accuracies of 0.8, 0.9 and 0.9 choose index 1: a tie stays with the kind listed first.
        // If no kind has an accuracy, the first kind is the choice.
        for (std::size_t k = 1; k < allModelKinds.size(); ++k)
            if (fullAccuracy[k].value_or(-1.0) > fullAccuracy[best].value_or(-1.0))
                best = k;
        learn = fullPredictions[best].has_value();
    };
    // Waits until the full grid's fits are done (they come first, so the threads running them never wait).
    auto bestKind = [&] {
        std::unique_lock lock(bestMutex);
        bestKnown.wait(lock, [&] { return fullDone == fullJobs; });
        // The first caller chooses while holding the lock, and later callers find the choice made.
        // After that best and learn no longer change, so a task may read learn without the lock
        // once bestKind() has returned.
        if (!bestChosen) {
            chooseBest();
            bestChosen = true;
        }
        return best;
    };

    // The 4 repeats must match the step and the divisor used when the report's learning points are
    // averaged.
    const std::vector<LearningSplit> splits = learningSplits(labels, 4);
    std::vector<double> learningAccuracy(splits.size()), learningWork(splits.size());

    // Jobs in this order: the full grid's fits, a few other fits (so a thread that finishes the full grid early
    // does not wait for the one finishing it late), the fits alongside, the other fits, then the learning curve's,
    // largest sizes first so the costliest do not end up last on one thread.
    const std::size_t early = std::min(jobs.size() - fullJobs, static_cast<std::size_t>(std::max(threads, 1u)));
    const std::size_t alongsideAt = fullJobs + early;
    const std::size_t learningAt = jobs.size() + alongside.size();
    parallelFor(learningAt + splits.size(), threads, [&](std::size_t order) {
        const auto start = std::chrono::steady_clock::now();
        const FitCancellationScope scope(cancel);
        if (order >= learningAt) {
            const std::size_t split = splits.size() - 1 - (order - learningAt);
            const std::size_t kind = bestKind();
            // Without full-grid predictions the report has no learning curve, so the fit would be
            // wasted.
            if (!learn || cancelled(cancel))
                return;
            learningAccuracy[split] = splitAccuracy(allModelKinds[kind], X, labels, augmented, splits[split]);
            learningWork[split] = secondsSince(start);
            return;
        }
        if (order >= alongsideAt && order < alongsideAt + alongside.size()) {
            alongside[order - alongsideAt](allModelKinds[bestKind()]);
            return;
        }
        // Jobs after the functions alongside are shifted back by their number: with 3 of them
        // starting at 23, order 26 is job 23.
        const std::size_t j = order < alongsideAt ? order : order - alongside.size();
        const Job& job = jobs[j];
        const Subset& s = subsets[job.layout];
        // A full-grid fit counts as done however it ends, so nothing waits for it in vain.
        struct Done {
            bool counts;
            std::mutex& mutex;
            std::size_t& done;
            std::condition_variable& known;
            ~Done() {
                if (!counts)
                    return;
                {
                    // Counting under the mutex keeps a waiter from missing the change between its
                    // check and its sleep, and makes the predictions written before it visible to
                    // whoever chooses the best kind.
                    const std::lock_guard lock(mutex);
                    ++done;
                }
                // Several tasks can be waiting for the best kind at once, so all are woken.
                known.notify_all();
            }
        } done{job.layout == full, bestMutex, fullDone, bestKnown};
        // Must come before the cancellation check: joinFolds() indexes this vector by row even
        // when the fit was skipped.
        jobPredictions[j].assign(s.labels.size(), std::string());
        if (cancelled(cancel))
            return;
        predictFold(allModelKinds[job.kind], s, job.fold, jobPredictions[j]);
        work[j] = secondsSince(start);
    });
    // With no learning splits and nothing alongside, no task has asked for the best kind, yet the
    // report needs it. The fits are finished, so this does not wait.
    bestKind();
    if (times) {
        for (std::size_t j = 0; j < jobs.size(); ++j)
            times->crossValidation[allModelKinds[jobs[j].kind]] += work[j];
        for (double w : learningWork)
            times->learningCurve += w;
    }

    ModelReport report;
    report.sampleCount = static_cast<std::int64_t>(rows);
    report.grid = grid;
    for (const Layout& layout : layouts)
        report.layouts.push_back(layout.name);
    for (std::size_t k = 0; k < allModelKinds.size(); ++k) {
        ModelScore score{allModelKinds[k], {}};
        for (std::size_t l = 0; l < subsets.size(); ++l) {
            const Subset& s = subsets[l];
            // A layout without folds leaves no entry, which ModelReport::accuracy() reports as no
            // value.
            if (!s.folds)
                continue;
            // The full grid's accuracy was already worked out by chooseBest(), which sets it for
            // every kind when that layout has folds.
            score.accuracy[layouts[l].name] =
                l == full ? *fullAccuracy[k] : accuracyOf(joinFolds(s, &jobPredictions[firstJob[k][l]]), s.labels);
        }
        report.scores.push_back(std::move(score));
    }
    report.best = allModelKinds[best];
    report.labels = displayOrder(labels);

    // Without full-grid predictions the report gets neither a confusion matrix nor learning
    // points.
    if (const auto& predicted = fullPredictions[best]) {
        const std::size_t L = report.labels.size();
        // Rows are true labels and columns predicted ones, both in the order of report.labels, so
        // correct predictions lie on the diagonal.
        std::vector<std::vector<std::int64_t>> confusion(L, std::vector<std::int64_t>(L, 0));
        // Gives L for a label that is not in the list, and the check below leaves such a pair
        // uncounted.
        auto position = [&](const std::string& label) {
            return static_cast<std::size_t>(std::find(report.labels.begin(), report.labels.end(), label) -
                                            report.labels.begin());
        };
        for (std::size_t i = 0; i < rows; ++i) {
            // Using i for both lists relies on the full grid's map keeping every row, so that
            // subset row i is also data row i.
            const std::size_t r = position(labels[i]), c = position((*predicted)[i]);
            if (r < L && c < L)
                ++confusion[r][c];
        }
        report.confusion = std::move(confusion);
        // Each step covers the 4 repeats of one size, so splits[first].n holds for the whole run.
        for (std::size_t first = 0; first < splits.size(); first += 4) {
            double sum = 0;
            for (std::size_t p = 0; p < 4; ++p)
                sum += learningAccuracy[first + p];
            report.learning.push_back(LearningPoint{splits[first].n, sum / 4});
        }
    }
    report.trainedAt = std::chrono::system_clock::now();
    return report;
}

} // namespace Evaluator
} // namespace pelmix
