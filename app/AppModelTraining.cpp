#include "app/AppModel.h"
#include "engine/Log.h"
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Features.h"
#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/Layouts.h"
#include "platform/process/Heap.h"

#include <map>
#include <set>
#include <thread>

namespace pelmix {
namespace {

unsigned trainingThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<FeatureRows> augmentAll(const SampleList& samples, const std::vector<std::size_t>& usable) {
    std::vector<FeatureRows> augmented;
    augmented.reserve(usable.size());
    // A cancelled training stops here too: augmenting thousands of taps takes longer than the exit may wait.
    for (std::size_t i : usable) {
        if (fitCancelled())
            break;
        augmented.push_back(Augment::variants(samples[i]));
    }
    return augmented;
}

std::size_t distinct(const std::vector<std::string>& labels) {
    return std::set<std::string>(labels.begin(), labels.end()).size();
}

} // namespace

AppModel::TrainingInputs AppModel::trainingInputs() const {
    TrainingInputs inputs;
    const SampleList& samples = samples_.dataset().samples;
    const auto& features = samples_.features();
    inputs.dataset = samples;
    const double minimum = minTapStrength();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TapSample& sample = samples[i];
        if (sample.label != noiseLabel && !(sample.peakG >= minimum))
            continue;
        auto cached = features.find(sample.id);
        FeatureVector x = cached != features.end() ? cached->second : Features::extract(sample.g, sample.a);
        // A stored value no sensor can produce keeps the sample out of training; it stays in the file.
        if (!Features::isTrainable(sample, x))
            continue;
        inputs.X.push_back(std::move(x));
        inputs.labels.push_back(sample.label);
        inputs.usable.push_back(i);
    }
    return inputs;
}

void AppModel::setTrainedModel(std::optional<ModelReport> report, std::optional<ZoneModel> model,
                               std::optional<ModelKind> kind) {
    assign(report_, std::move(report), &AppModel::reportChanged);
    model_ = std::move(model);
    assign(activeKind_, kind, &AppModel::activeKindChanged);
}

void AppModel::retrain(std::function<void()> completion) {
    TrainingInputs inputs = trainingInputs();
    const std::int64_t generation = ++trainGeneration_;
    if (distinct(inputs.labels) < 2) {
        assign(isTraining_, false, &AppModel::isTrainingChanged);
        setTrainedModel(std::nullopt, std::nullopt, std::nullopt);
        noteProfileSummary();
        calibrationTrainingFinished();
        if (completion)
            completion();
        return;
    }
    assign(isTraining_, true, &AppModel::isTrainingChanged);
    struct Result {
        ModelReport report;
        std::map<ModelKind, ZoneModel> models; // one fitted classifier of every kind
    };
    std::weak_ptr<AppModel*> weak = self_;
    background_.run([weak, &scheduler = scheduler_, inputs = std::move(inputs), grid = grid(), generation,
                     completion = std::move(completion), stop = stopTraining_]() mutable {
        // Every fit below, on this thread and on the evaluation's, stops at its next step once the model goes.
        const FitCancellationScope scope(stop.get());
        auto result = std::make_shared<Result>();
        {
            // The inputs and their augmented copies go before the result is handed over, so the heap they used is
            // free when the main thread gives it back.
            const auto augmented = augmentAll(inputs.dataset, inputs.usable);
            if (*stop)
                return;
            result->report =
                Evaluator::evaluate(inputs.X, inputs.labels, grid, augmented, trainingThreads(), stop.get());
            // The choice may change while this runs; with every kind fitted, the result serves the choice in force
            // when it is applied, without a second fit.
            for (ModelKind kind : allModelKinds) {
                if (*stop)
                    return;
                result->models.emplace(kind, ZoneModel(kind, inputs.X, inputs.labels, augmented));
            }
            inputs = {};
        }
        // A fit cut short by the cancellation leaves a model that must not be used.
        if (*stop)
            return;
        scheduler.post([weak, result, generation, completion] {
            auto self = weak.lock();
            if (!self || !*self)
                return;
            AppModel& app = **self;
            if (app.trainGeneration_ != generation)
                return;
            const ModelKind kind = modelKindFromID(app.config_.modelChoice).value_or(result->report.best);
            const std::int64_t sampleCount = result->report.sampleCount;
            const std::string gridTitle = result->report.grid.title();
            const double accuracy = result->report.accuracy(kind, Layouts::full).value_or(0);
            app.setTrainedModel(std::move(result->report), std::move(result->models.at(kind)), kind);
            result->models.clear();
            // A training's scratch memory peaks at many times the dataset's size; what the model keeps is far
            // less, and the pages of the rest go back to the system.
            releaseFreedHeap();
            app.assign(app.isTraining_, false, &AppModel::isTrainingChanged);
            app.noteProfileSummary();
            Log::app().notice("Trained %{public}s on %ld taps (%{public}s), accuracy %ld%%",
                              std::string(modelKindTitle(kind)), sampleCount, gridTitle,
                              static_cast<std::int64_t>(accuracy * 100));
            app.calibrationTrainingFinished();
            if (completion)
                completion();
        });
    });
}

void AppModel::scheduleRetrain() {
    scheduler_.cancel(retrainTask_);
    retrainTask_ = scheduler_.after(0.6, [this] {
        retrainTask_ = 0;
        retrain();
    });
}

void AppModel::refitActiveModel() {
    if (!report_)
        return;
    const ModelKind kind = modelKindFromID(config_.modelChoice).value_or(report_->best);
    if (activeKind_ == kind && model_)
        return;
    TrainingInputs inputs = trainingInputs();
    if (distinct(inputs.labels) < 2)
        return;
    const std::int64_t generation = trainGeneration_;
    std::weak_ptr<AppModel*> weak = self_;
    std::shared_ptr<Evaluator::Cancellation> stop = stopTraining_;
    background_.run([weak, &scheduler = scheduler_, inputs = std::move(inputs), kind, generation, stop] {
        const FitCancellationScope scope(stop.get());
        if (*stop)
            return;
        auto model = std::make_shared<ZoneModel>(kind, inputs.X, inputs.labels, augmentAll(inputs.dataset, inputs.usable));
        if (*stop)
            return;
        scheduler.post([weak, model, kind, generation] {
            auto self = weak.lock();
            if (!self || !*self || (*self)->trainGeneration_ != generation)
                return;
            (*self)->model_ = std::move(*model);
            (*self)->assign((*self)->activeKind_, std::optional<ModelKind>(kind), &AppModel::activeKindChanged);
        });
    });
}

void AppModel::noteProfileSummary() {
    auto index = config_.activeProfileIndex();
    if (!index)
        return;
    std::int64_t zoneTaps = 0;
    for (const auto& sample : dataset().samples)
        if (sample.label != noiseLabel)
            ++zoneTaps;
    const std::int64_t taps = zoneTaps - softTapCount();
    const std::optional<double> accuracyNow = isTrained() ? accuracy() : std::nullopt;
    const Profile& stored = config_.profiles[*index];
    if (stored.grid == grid() && stored.taps == taps && stored.accuracy == accuracyNow)
        return;
    AppConfig next = config_;
    next.profiles[*index].grid = grid();
    setConfig(next);
    next = config_;
    next.profiles[*index].taps = taps;
    setConfig(next);
    next = config_;
    next.profiles[*index].accuracy = accuracyNow;
    setConfig(next);
}

} // namespace pelmix
