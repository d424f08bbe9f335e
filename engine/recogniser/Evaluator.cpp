#include "engine/recogniser/Evaluator.h"

#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/Parallel.h"
#include "engine/recogniser/SplitMix64.h"
#include "engine/records/TapSample.h"

#include <algorithm>

namespace pelmix {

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

bool cancelled(const Cancellation* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Row indices by label, labels ascending, each group in row order.
std::map<std::string, Group> groupByLabel(const std::vector<std::string>& labels) {
    std::map<std::string, Group> groups;
    for (std::size_t i = 0; i < labels.size(); ++i)
        groups[labels[i]].push_back(i);
    return groups;
}

// Forward Fisher–Yates.
void shuffle(Group& group, SplitMix64& rng) {
    const std::size_t n = group.size();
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
        if (!augmented.empty())
            trainAugmented.push_back(i < augmented.size() ? augmented[i] : FeatureRows{});
    }
    for (std::size_t i : test)
        testX.push_back(X[i]);
    return fitPredict(kind, trainX, trainLabels, testX, trainAugmented);
}

// The rows of one layout with their mapped labels, and their folds.
struct Subset {
    FeatureRows X;
    std::vector<std::string> labels;
    std::vector<FeatureRows> augmented;
    std::optional<std::vector<int>> folds;
    int foldCount = 0;
};

Subset makeSubset(const FeatureRows& X, const std::vector<std::string>& labels,
                  const std::vector<FeatureRows>& augmented,
                  const std::function<std::optional<std::string>(const std::string&)>& map) {
    Subset s;
    for (std::size_t i = 0; i < X.size() && i < labels.size(); ++i) {
        std::optional<std::string> mapped = map(labels[i]);
        if (!mapped)
            continue;
        s.X.push_back(X[i]);
        s.labels.push_back(std::move(*mapped));
        if (!augmented.empty())
            s.augmented.push_back(i < augmented.size() ? augmented[i] : FeatureRows{});
    }
    s.folds = folds(s.labels);
    if (s.folds)
        s.foldCount = *std::max_element(s.folds->begin(), s.folds->end()) + 1;
    return s;
}

// Predictions of fold f, in row order of the fold's rows.
void predictFold(ModelKind kind, const Subset& s, int f, std::vector<std::string>& predictions) {
    Group train, test;
    for (std::size_t i = 0; i < s.labels.size(); ++i)
        ((*s.folds)[i] == f ? test : train).push_back(i);
    std::vector<std::string> p = predictRows(kind, s.X, s.labels, s.augmented, train, test);
    for (std::size_t k = 0; k < test.size() && k < p.size(); ++k)
        predictions[test[k]] = std::move(p[k]);
}

// Every row's prediction from the fit that left out its fold; perFold[f] holds fold f's predictions in place.
std::vector<std::string> joinFolds(const Subset& s, const std::vector<std::string>* perFold) {
    std::vector<std::string> predictions(s.labels.size());
    for (std::size_t i = 0; i < predictions.size(); ++i)
        predictions[i] = perFold[(*s.folds)[i]][i];
    return predictions;
}

double accuracyOf(const std::vector<std::string>& predictions, const std::vector<std::string>& truth) {
    std::size_t correct = 0;
    for (std::size_t i = 0; i < truth.size(); ++i)
        if (predictions[i] == truth[i])
            ++correct;
    return static_cast<double>(correct) / static_cast<double>(truth.size());
}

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

std::optional<std::vector<int>> folds(const std::vector<std::string>& labels) {
    std::map<std::string, Group> groups = groupByLabel(labels);
    if (groups.size() < 2)
        return std::nullopt;
    std::size_t smallest = labels.size();
    for (const auto& [label, group] : groups)
        smallest = std::min(smallest, group.size());
    if (smallest < 2)
        return std::nullopt;
    const std::size_t k = std::min<std::size_t>(smallest, 5);
    std::vector<int> fold(labels.size(), 0);
    SplitMix64 rng(0);
    for (auto& [label, group] : groups) {
        shuffle(group, rng);
        for (std::size_t j = 0; j < group.size(); ++j)
            fold[group[j]] = static_cast<int>(j % k);
    }
    return fold;
}

std::optional<std::vector<std::string>> crossValidate(ModelKind kind, const FeatureRows& X,
                                                      const std::vector<std::string>& labels,
                                                      const std::vector<FeatureRows>& augmented, unsigned threads) {
    const Subset s = makeSubset(X, labels, augmented, [](const std::string& l) { return std::optional(l); });
    if (!s.folds)
        return std::nullopt;
    std::vector<std::vector<std::string>> perFold(static_cast<std::size_t>(s.foldCount),
                                                  std::vector<std::string>(s.labels.size()));
    parallelFor(perFold.size(), threads, [&](std::size_t f) { predictFold(kind, s, static_cast<int>(f), perFold[f]); });
    return joinFolds(s, perFold.data());
}

std::vector<LearningPoint> learningCurve(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                                         const std::vector<FeatureRows>& augmented, int repeats, unsigned threads,
                                         const Cancellation* cancel) {
    static constexpr int sizes[] = {2, 3, 5, 8, 10, 15, 20, 30, 40};
    const std::size_t rows = std::min(X.size(), labels.size());
    const std::map<std::string, Group> groups =
        groupByLabel(std::vector<std::string>(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(rows)));
    std::size_t smallest = groups.empty() ? 0 : rows;
    for (const auto& [label, group] : groups)
        smallest = std::min(smallest, group.size());
    std::vector<int> used;
    for (int n : sizes)
        if (static_cast<std::size_t>(n) < smallest)
            used.push_back(n);
    if (repeats < 1 || used.empty())
        return {};

    // A repeat shuffles every group the same way for every size, so larger sizes train on supersets.
    std::vector<std::vector<Group>> shuffled(static_cast<std::size_t>(repeats));
    for (int p = 0; p < repeats; ++p) {
        SplitMix64 rng(static_cast<std::uint64_t>(p) + 1);
        for (const auto& [label, group] : groups) {
            Group g = group;
            shuffle(g, rng);
            shuffled[static_cast<std::size_t>(p)].push_back(std::move(g));
        }
    }
    std::vector<double> accuracy(used.size() * static_cast<std::size_t>(repeats));
    // Largest sizes first, so the costliest fits do not end up last on one thread.
    parallelFor(accuracy.size(), threads, [&](std::size_t order) {
        const FitCancellationScope scope(cancel);
        if (cancelled(cancel))
            return;
        const std::size_t job = accuracy.size() - 1 - order;
        const auto n = static_cast<std::size_t>(used[job / static_cast<std::size_t>(repeats)]);
        const std::vector<Group>& split = shuffled[job % static_cast<std::size_t>(repeats)];
        Group train, test;
        for (const Group& g : split) {
            train.insert(train.end(), g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n));
            test.insert(test.end(), g.begin() + static_cast<std::ptrdiff_t>(n), g.end());
        }
        const std::vector<std::string> p = predictRows(kind, X, labels, augmented, train, test);
        std::size_t correct = 0;
        for (std::size_t k = 0; k < test.size() && k < p.size(); ++k)
            if (p[k] == labels[test[k]])
                ++correct;
        accuracy[job] = static_cast<double>(correct) / static_cast<double>(test.size());
    });
    std::vector<LearningPoint> points;
    for (std::size_t s = 0; s < used.size(); ++s) {
        double sum = 0;
        for (std::size_t p = 0; p < static_cast<std::size_t>(repeats); ++p)
            sum += accuracy[s * static_cast<std::size_t>(repeats) + p];
        points.push_back(LearningPoint{used[s], sum / repeats});
    }
    return points;
}

ModelReport evaluate(const FeatureRows& Xin, const std::vector<std::string>& labelsIn, Grid grid,
                     const std::vector<FeatureRows>& augmented, unsigned threads, const Cancellation* cancel) {
    const std::size_t rows = std::min(Xin.size(), labelsIn.size());
    const FeatureRows X(Xin.begin(), Xin.begin() + static_cast<std::ptrdiff_t>(rows));
    const std::vector<std::string> labels(labelsIn.begin(), labelsIn.begin() + static_cast<std::ptrdiff_t>(rows));
    const std::vector<Layout> layouts = Layouts::all(grid);

    std::vector<Subset> subsets;
    for (const Layout& layout : layouts)
        subsets.push_back(makeSubset(X, labels, augmented, layout.map));

    // Every (kind, layout, fold) fit is independent; each writes its own slot.
    struct Job {
        std::size_t kind, layout;
        int fold;
    };
    std::vector<Job> jobs;
    for (std::size_t k = 0; k < allModelKinds.size(); ++k)
        for (std::size_t l = 0; l < subsets.size(); ++l)
            for (int f = 0; f < subsets[l].foldCount; ++f)
                jobs.push_back(Job{k, l, f});
    std::vector<std::vector<std::string>> jobPredictions(jobs.size());
    parallelFor(jobs.size(), threads, [&](std::size_t j) {
        const Job& job = jobs[j];
        const Subset& s = subsets[job.layout];
        jobPredictions[j].assign(s.labels.size(), std::string());
        const FitCancellationScope scope(cancel);
        if (cancelled(cancel))
            return;
        predictFold(allModelKinds[job.kind], s, job.fold, jobPredictions[j]);
    });

    ModelReport report;
    report.sampleCount = static_cast<std::int64_t>(rows);
    report.grid = grid;
    for (const Layout& layout : layouts)
        report.layouts.push_back(layout.name);
    std::vector<std::optional<std::vector<std::string>>> fullPredictions(allModelKinds.size());
    std::size_t j = 0;
    for (std::size_t k = 0; k < allModelKinds.size(); ++k) {
        ModelScore score{allModelKinds[k], {}};
        for (std::size_t l = 0; l < subsets.size(); ++l) {
            const Subset& s = subsets[l];
            if (!s.folds)
                continue;
            std::vector<std::string> predictions = joinFolds(s, &jobPredictions[j]);
            j += static_cast<std::size_t>(s.foldCount);
            score.accuracy[layouts[l].name] = accuracyOf(predictions, s.labels);
            if (layouts[l].name == Layouts::full)
                fullPredictions[k] = std::move(predictions);
        }
        report.scores.push_back(std::move(score));
    }

    std::size_t best = 0;
    // A kind without a "Full grid" accuracy counts as −1; only a strictly higher accuracy replaces the choice.
    auto fullAccuracy = [&](std::size_t k) { return report.accuracy(allModelKinds[k], Layouts::full).value_or(-1.0); };
    for (std::size_t k = 1; k < report.scores.size(); ++k)
        if (fullAccuracy(k) > fullAccuracy(best))
            best = k;
    report.best = allModelKinds[best];
    report.labels = displayOrder(labels);

    if (const auto& predicted = fullPredictions[best]) {
        const std::size_t L = report.labels.size();
        std::vector<std::vector<std::int64_t>> confusion(L, std::vector<std::int64_t>(L, 0));
        auto position = [&](const std::string& label) {
            return static_cast<std::size_t>(std::find(report.labels.begin(), report.labels.end(), label) -
                                            report.labels.begin());
        };
        for (std::size_t i = 0; i < rows; ++i) {
            const std::size_t r = position(labels[i]), c = position((*predicted)[i]);
            if (r < L && c < L)
                ++confusion[r][c];
        }
        report.confusion = std::move(confusion);
        report.learning = learningCurve(report.best, X, labels, augmented, 4, threads, cancel);
    }
    report.trainedAt = std::chrono::system_clock::now();
    return report;
}

} // namespace Evaluator
} // namespace pelmix
