#include "app/Training.h"
#include "engine/Log.h"
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/Features.h"
#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/Layouts.h"
#include "platform/process/Heap.h"
#include "platform/scheduler/Cores.h"

#include <map>
#include <set>

namespace pelmix {

struct Training::Inputs {
    // The dataset's samples as they were, shared and never changed in place, and the positions of those trained
    // on: handing thousands of taps to the training copies none of them.
    SampleList dataset;
    std::vector<std::size_t> usable;
    FeatureRows X;
    std::vector<std::string> labels;
};

struct Training::Trained {
    ModelReport report;
    ModelKind kind = ModelKind::logreg;
    std::optional<ZoneModel> model; // of `kind`
};

namespace {

std::vector<FeatureRows> augmentAll(const SampleList& samples, const std::vector<std::size_t>& usable,
                                    const Evaluator::Cancellation& stop) {
    std::vector<FeatureRows> augmented;
    augmented.reserve(usable.size());
    // A cancelled training stops here too: augmenting thousands of taps takes longer than the exit may wait.
    for (std::size_t i : usable) {
        if (stop)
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
        endWithoutModel(completion);
        return;
    }
    setTraining(true);
    auto apply = lifetime_.guarded(
        [this, generation, completion = std::move(completion)](const std::shared_ptr<Trained>& result) mutable {
            land(generation, result, std::move(completion));
        });
    background_.run([&scheduler = scheduler_, apply = std::move(apply), inputs = std::move(inputs),
                     grid = samples_.grid(), chosen = modelKindFromID(config_.modelChoice), stop = stop_]() mutable {
        // Every fit below, on this thread and on the evaluation's, stops at its next step once this goes.
        const FitCancellationScope scope(stop.get());
        auto result = std::make_shared<Trained>();
        {
            // The inputs and their augmented copies go before the result is handed over, so the heap they used is
            // free when the main thread gives it back.
            const unsigned threads = usableCores();
            const auto augmented = augmentAll(inputs.dataset, inputs.usable, *stop);
            if (*stop)
                return;
            // Only the kind in force is fitted, on the evaluation's threads once the best kind is known: a choice
            // changed meanwhile is fitted when the result lands.
            const std::function<void(ModelKind)> fit = [&](ModelKind best) {
                result->kind = chosen.value_or(best);
                result->model.emplace(result->kind, inputs.X, inputs.labels, augmented);
            };
            result->report = Evaluator::evaluate(inputs.X, inputs.labels, grid, augmented, threads, stop.get(),
                                                 nullptr, {fit});
            inputs = {};
        }
        // A fit cut short by the cancellation leaves a model that must not be used.
        if (*stop || !result->model)
            return;
        scheduler.post([apply, result]() mutable { apply(result); });
    });
}

void Training::endWithoutModel(const std::function<void()>& completion) {
    setTraining(false);
    setResult(std::nullopt, std::nullopt, std::nullopt);
    Q_EMIT finished();
    if (completion)
        completion();
}

void Training::land(std::int64_t generation, const std::shared_ptr<Trained>& result,
                    std::function<void()> completion) {
    if (generation_ != generation)
        return;
    const ModelKind kind = modelKindFromID(config_.modelChoice).value_or(result->report.best);
    if (kind != result->kind) {
        // The choice changed while the training ran: the classifier installed is the one chosen now, fitted
        // before the result is applied.
        auto fitted = [this, generation, result, completion, kind](ZoneModel model) mutable {
            result->kind = kind;
            result->model = std::move(model);
            land(generation, result, std::move(completion));
        };
        if (fit(kind, generation, std::move(fitted)))
            return;
        // The samples changed meanwhile and no longer hold two classes: as a training of them would, this one
        // ends without a model (the retrain their change schedules follows).
        endWithoutModel(completion);
        return;
    }
    const std::int64_t sampleCount = result->report.sampleCount;
    const std::string gridTitle = result->report.grid.title();
    const double accuracy = result->report.accuracy(kind, Layouts::full).value_or(0);
    setResult(std::move(result->report), std::move(result->model), kind);
    // A training's scratch memory peaks at many times the dataset's size; what the model keeps is far less, and
    // the pages of the rest go back to the system.
    releaseFreedHeap();
    setTraining(false);
    Log::app().notice("Trained %{public}s on %ld taps (%{public}s), accuracy %ld%%", std::string(modelKindTitle(kind)),
                      sampleCount, gridTitle, static_cast<std::int64_t>(accuracy * 100));
    Q_EMIT finished();
    if (completion)
        completion();
}

bool Training::fit(ModelKind kind, std::int64_t generation, std::function<void(ZoneModel)> fitted) {
    Inputs inputs = this->inputs();
    if (distinct(inputs.labels) < 2)
        return false;
    auto apply = lifetime_.guarded(
        [this, generation, fitted = std::move(fitted)](const std::shared_ptr<ZoneModel>& model) mutable {
            if (generation_ == generation)
                fitted(std::move(*model));
        });
    background_.run(
        [&scheduler = scheduler_, apply = std::move(apply), inputs = std::move(inputs), kind, stop = stop_]() mutable {
            const FitCancellationScope scope(stop.get());
            if (*stop)
                return;
            const auto augmented = augmentAll(inputs.dataset, inputs.usable, *stop);
            if (*stop)
                return;
            auto model = std::make_shared<ZoneModel>(kind, inputs.X, inputs.labels, augmented);
            if (*stop)
                return;
            scheduler.post([apply, model]() mutable { apply(model); });
        });
    return true;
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
    // A training still running fits the kind chosen when its result lands.
    if (!report_ || isTraining_)
        return;
    const ModelKind kind = modelKindFromID(config_.modelChoice).value_or(report_->best);
    if (activeKind_ == kind && model_)
        return;
    fit(kind, generation_, [this, kind](ZoneModel model) {
        model_ = std::move(model);
        assign(activeKind_, std::optional<ModelKind>(kind), this, &Training::activeKindChanged);
    });
}

} // namespace pelmix
