#include "app/Training.h"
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

struct Training::Inputs {
    // The dataset's samples as they were, shared and never changed in place, and the positions of those trained
    // on: handing thousands of taps to the training copies none of them.
    SampleList dataset;
    std::vector<std::size_t> usable;
    FeatureRows X;
    std::vector<std::string> labels;
};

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

Training::Inputs Training::inputs() const {
    Inputs inputs;
    const SampleList& samples = samples_.dataset().samples;
    const auto& features = samples_.features();
    inputs.dataset = samples;
    const double minimum = samples_.minTapStrength();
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

Training::Training(Scheduler& scheduler, Background& background, const Samples& samples, const AppConfig& config)
    : scheduler_(scheduler), background_(background), samples_(samples), config_(config) {}

Training::~Training() {
    stop_->store(true);
    scheduler_.cancel(retrainTask_);
}

std::optional<double> Training::accuracy() const {
    if (!report_ || !activeKind_)
        return std::nullopt;
    return report_->accuracy(*activeKind_, Layouts::full);
}

void Training::setResult(std::optional<ModelReport> report, std::optional<ZoneModel> model,
                         std::optional<ModelKind> kind) {
    assign(report_, std::move(report), this, &Training::reportChanged);
    model_ = std::move(model);
    assign(activeKind_, kind, this, &Training::activeKindChanged);
}

void Training::setTraining(bool on) {
    assign(isTraining_, on, this, &Training::isTrainingChanged);
}

void Training::discard() {
    ++generation_;
    setTraining(false);
    setResult(std::nullopt, std::nullopt, std::nullopt);
}

void Training::retrain(std::function<void()> completion) {
    Inputs inputs = this->inputs();
    const std::int64_t generation = ++generation_;
    if (distinct(inputs.labels) < 2) {
        setTraining(false);
        setResult(std::nullopt, std::nullopt, std::nullopt);
        Q_EMIT finished();
        if (completion)
            completion();
        return;
    }
    setTraining(true);
    struct Result {
        ModelReport report;
        std::map<ModelKind, ZoneModel> models; // one fitted classifier of every kind
    };
    auto apply = lifetime_.guarded(
        [this, generation, completion = std::move(completion)](const std::shared_ptr<Result>& result) {
            if (generation_ != generation)
                return;
            const ModelKind kind = modelKindFromID(config_.modelChoice).value_or(result->report.best);
            const std::int64_t sampleCount = result->report.sampleCount;
            const std::string gridTitle = result->report.grid.title();
            const double accuracy = result->report.accuracy(kind, Layouts::full).value_or(0);
            setResult(std::move(result->report), std::move(result->models.at(kind)), kind);
            result->models.clear();
            // A training's scratch memory peaks at many times the dataset's size; what the model keeps is far
            // less, and the pages of the rest go back to the system.
            releaseFreedHeap();
            setTraining(false);
            Log::app().notice("Trained %{public}s on %ld taps (%{public}s), accuracy %ld%%",
                              std::string(modelKindTitle(kind)), sampleCount, gridTitle,
                              static_cast<std::int64_t>(accuracy * 100));
            Q_EMIT finished();
            if (completion)
                completion();
        });
    background_.run([&scheduler = scheduler_, apply = std::move(apply), inputs = std::move(inputs),
                     grid = samples_.grid(), stop = stop_]() mutable {
        // Every fit below, on this thread and on the evaluation's, stops at its next step once this goes.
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
        scheduler.post([apply, result]() mutable { apply(result); });
    });
}

void Training::scheduleRetrain() {
    scheduler_.cancel(retrainTask_);
    retrainTask_ = scheduler_.after(0.6, [this] {
        retrainTask_ = 0;
        retrain();
    });
}

void Training::cancelScheduledRetrain() {
    scheduler_.cancel(retrainTask_);
    retrainTask_ = 0;
}

void Training::refit() {
    if (!report_)
        return;
    const ModelKind kind = modelKindFromID(config_.modelChoice).value_or(report_->best);
    if (activeKind_ == kind && model_)
        return;
    Inputs inputs = this->inputs();
    if (distinct(inputs.labels) < 2)
        return;
    auto apply = lifetime_.guarded([this, kind, generation = generation_](const std::shared_ptr<ZoneModel>& model) {
        if (generation_ != generation)
            return;
        model_ = std::move(*model);
        assign(activeKind_, std::optional<ModelKind>(kind), this, &Training::activeKindChanged);
    });
    background_.run(
        [&scheduler = scheduler_, apply = std::move(apply), inputs = std::move(inputs), kind, stop = stop_] {
            const FitCancellationScope scope(stop.get());
            if (*stop)
                return;
            auto model =
                std::make_shared<ZoneModel>(kind, inputs.X, inputs.labels, augmentAll(inputs.dataset, inputs.usable));
            if (*stop)
                return;
            scheduler.post([apply, model]() mutable { apply(model); });
        });
}

} // namespace pelmix
