// pelmix-evaluate DATASET [--features OUT] [--work OUT] [--kind auto|logreg|knn|centroid] [--threads N]
//
// Puts one dataset file through training as the application does: the usable samples (every "noise" sample and
// the zone taps whose peak reaches the learned minimum tap strength, leaving out samples with values no sensor can
// produce or features that are not finite), their augmented copies, the evaluation of every kind and layout and the
// final fit. Prints one JSON object with the model report and stage timings in seconds (wall time; the final fit
// runs on the evaluation's threads once the best kind is known, so it is part of "evaluate" and "fit" is 0; under
// "work" the seconds each part of the evaluation and the final fit took, summed over the threads). --features writes the usable
// samples' ids, labels, feature vectors and full-grid folds; --work writes everything the evaluation and the final
// fit work on, so another implementation can do the same work: those vectors, their augmented copies, every
// layout's rows, labels and folds, the learning curve's kind and its splits, and the kind of the final fit.
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Evaluator.h"
#include "engine/recogniser/Parallel.h"
#include "engine/recogniser/TapStrength.h"
#include "engine/recogniser/ZoneModel.h"
#include "engine/records/TapSample.h"
#include "platform/files/Files.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <variant>

namespace pelmix {
namespace {

struct Options {
    std::string dataset;
    std::optional<std::string> featuresOut;
    std::optional<std::string> workOut;
    std::string kind = "auto";
    unsigned threads = 1;
};

const char* const usage =
    "usage: pelmix-evaluate DATASET [--features OUT] [--work OUT] [--kind auto|logreg|knn|centroid] [--threads N]\n";

std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--features" && hasValue) {
            options.featuresOut = argv[++i];
        } else if (arg == "--work" && hasValue) {
            options.workOut = argv[++i];
        } else if (arg == "--kind" && hasValue) {
            options.kind = argv[++i];
            if (options.kind != "auto" && !modelKindFromID(options.kind))
                return std::nullopt;
        } else if (arg == "--threads" && hasValue) {
            const std::string value = argv[++i];
            if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) < 1)
                return std::nullopt;
            options.threads = static_cast<unsigned>(std::stoi(value));
        } else if (!arg.starts_with("--") && options.dataset.empty()) {
            options.dataset = arg;
        } else {
            return std::nullopt;
        }
    }
    if (options.dataset.empty())
        return std::nullopt;
    return options;
}

// The dataset decoded as the store decodes "dataset.json", or the reason it cannot be.
std::variant<Dataset, std::string> loadDataset(const std::string& path) {
    FileRead read = readWholeFile(path);
    if (read.status == FileRead::Status::Missing)
        return path + ": no such file";
    if (read.status == FileRead::Status::Failed)
        return path + ": " + read.error;
    try {
        return datasetFromJson(Json::parse(read.data));
    } catch (const std::exception& e) {
        return path + ": not a dataset: " + e.what();
    }
}

Json reportJson(const ModelReport& report) {
    Json scores = Json::array();
    for (const ModelScore& score : report.scores)
        for (const std::string& layout : report.layouts)
            if (auto accuracy = report.accuracy(score.kind, layout))
                scores.push_back({{"kind", modelKindID(score.kind)}, {"layout", layout}, {"accuracy", *accuracy}});
    Json learning = Json::array();
    for (const LearningPoint& p : report.learning)
        learning.push_back({{"perZone", p.n}, {"accuracy", p.accuracy}});
    return Json{{"sampleCount", report.sampleCount},
                {"grid", {{"rows", report.grid.rows}, {"cols", report.grid.cols}}},
                {"labels", report.labels},
                {"layouts", report.layouts},
                {"scores", std::move(scores)},
                {"best", modelKindID(report.best)},
                {"confusion", report.confusion ? Json(*report.confusion) : Json(nullptr)},
                {"learning", std::move(learning)}};
}

// The work of the evaluation of X and of the final fit of `chosen`, as --work writes it.
Json workJson(const Dataset& dataset, const std::vector<std::int64_t>& ids, const FeatureRows& X,
              const std::vector<std::string>& labels, const std::vector<FeatureRows>& augmented,
              const ModelReport& report, ModelKind chosen) {
    Json layouts = Json::array();
    for (const Evaluator::LayoutRows& layout : Evaluator::layoutRows(labels, dataset.grid))
        layouts.push_back({{"name", layout.name},
                           {"rows", layout.rows},
                           {"labels", layout.labels},
                           {"folds", layout.folds ? Json(*layout.folds) : Json(nullptr)}});
    Json splits = Json::array();
    if (report.confusion)
        for (const Evaluator::LearningSplit& split : Evaluator::learningSplits(labels))
            splits.push_back({{"n", split.n}, {"repeat", split.repeat}, {"train", split.train}, {"test", split.test}});
    return Json{{"grid", {{"rows", dataset.grid.rows}, {"cols", dataset.grid.cols}}},
                {"ids", ids},
                {"labels", labels},
                {"rows", X},
                {"augmented", augmented},
                {"layouts", std::move(layouts)},
                {"learning", {{"kind", modelKindID(report.best)}, {"splits", std::move(splits)}}},
                {"kind", modelKindID(chosen)}};
}

class Stopwatch {
public:
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

int run(const Options& options) {
    auto loaded = loadDataset(options.dataset);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        std::cerr << "pelmix-evaluate: " << *error << "\n";
        return 1;
    }
    const Dataset dataset = std::get<Dataset>(std::move(loaded));

    std::vector<double> peaks;
    for (const TapSample& s : dataset.samples)
        if (s.label != noiseLabel)
            peaks.push_back(s.peakG);
    const double minTapStrength = TapStrength::learned(peaks);
    std::vector<const TapSample*> strong;
    for (const TapSample& s : dataset.samples)
        if (s.label == noiseLabel || s.peakG >= minTapStrength)
            strong.push_back(&s);

    Stopwatch clock;
    Json timing;
    FeatureRows strongX(strong.size());
    parallelFor(strong.size(), options.threads,
                [&](std::size_t i) { strongX[i] = Features::extract(strong[i]->g, strong[i]->a); });
    // Samples with values no sensor can produce stay out of everything below.
    std::vector<const TapSample*> usable;
    FeatureRows X;
    std::vector<std::string> labels;
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < strong.size(); ++i) {
        if (!Features::isTrainable(*strong[i], strongX[i]))
            continue;
        usable.push_back(strong[i]);
        X.push_back(std::move(strongX[i]));
        labels.push_back(strong[i]->label);
        ids.push_back(strong[i]->id);
    }
    timing["features"] = clock.lap();

    if (options.featuresOut) {
        const auto folds = Evaluator::folds(labels);
        const Json out{{"ids", ids}, {"labels", labels}, {"rows", X}, {"folds", folds ? Json(*folds) : Json(nullptr)}};
        if (auto error = writeFileAtomically(*options.featuresOut, out.dump())) {
            std::cerr << "pelmix-evaluate: " << *options.featuresOut << ": " << *error << "\n";
            return 1;
        }
        clock.lap();
    }

    std::vector<FeatureRows> augmented(usable.size());
    Json report = nullptr, kind = nullptr;
    const std::set<std::string> distinct(labels.begin(), labels.end());
    if (distinct.size() >= 2) {
        parallelFor(usable.size(), options.threads,
                    [&](std::size_t i) { augmented[i] = Augment::variants(*usable[i]); });
        timing["augment"] = clock.lap();
        Evaluator::EvaluationTimes times;
        // The final fit runs on the evaluation's threads as soon as the best kind is known.
        const std::optional<ModelKind> asked = modelKindFromID(options.kind);
        std::optional<ZoneModel> model;
        double fitSeconds = 0;
        const std::function<void(ModelKind)> fit = [&](ModelKind best) {
            Stopwatch fitClock;
            model.emplace(asked.value_or(best), X, labels, augmented);
            fitSeconds = fitClock.lap();
        };
        const ModelReport evaluated =
            Evaluator::evaluate(X, labels, dataset.grid, augmented, options.threads, nullptr, &times, {fit});
        timing["evaluate"] = clock.lap();
        Json work = Json::object();
        for (const auto& [kind, seconds] : times.crossValidation)
            work[std::string(modelKindID(kind))] = seconds;
        work["learning"] = times.learningCurve;
        work["fit"] = fitSeconds;
        timing["work"] = std::move(work);
        const ModelKind chosen = asked.value_or(evaluated.best);
        timing["fit"] = 0.0; // part of "evaluate"
        if (options.workOut) {
            const Json out = workJson(dataset, ids, X, labels, augmented, evaluated, chosen);
            if (auto error = writeFileAtomically(*options.workOut, out.dump())) {
                std::cerr << "pelmix-evaluate: " << *options.workOut << ": " << *error << "\n";
                return 1;
            }
            clock.lap();
        }
        report = reportJson(evaluated);
        kind = modelKindID(chosen);
    } else {
        // Training needs two classes; with fewer there is no report and no model.
        timing["augment"] = 0.0;
        timing["evaluate"] = 0.0;
        timing["fit"] = 0.0;
    }
    timing["total"] = timing["features"].get<double>() + timing["augment"].get<double>() +
                      timing["evaluate"].get<double>() + timing["fit"].get<double>();
    const Json out{{"report", report}, {"kind", kind}, {"minTapStrength", minTapStrength}, {"timing", timing}};
    std::cout << jsonfield::compact(out) << "\n";
    return 0;
}

} // namespace
} // namespace pelmix

int main(int argc, char** argv) {
    const auto options = pelmix::parseArguments(argc, argv);
    if (!options) {
        std::cerr << pelmix::usage;
        return 2;
    }
    try {
        return pelmix::run(*options);
    } catch (const std::exception& e) {
        std::cerr << "pelmix-evaluate: " << e.what() << "\n";
        return 1;
    }
}
