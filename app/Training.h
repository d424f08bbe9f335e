// Owns the recogniser's training: the trained classifier with its report and kind, the generation counter that
// drops outdated results, the cancellation of fits still running, and the debounced retrain. Fits run on the
// background; their results are applied on the main thread.
#pragma once

#include "app/Observed.h"
#include "app/Samples.h"
#include "engine/recogniser/Evaluator.h"
#include "engine/recogniser/ZoneModel.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace pelmix {

class Training : public QObject {
    Q_OBJECT

public:
    // `config` is the model's live configuration: its classifier choice.
    Training(Scheduler& scheduler, Background& background, const Samples& samples, const AppConfig& config);
    // Fits still running stop between steps, so the background's end does not wait for them.
    ~Training() override;

    const std::optional<ModelReport>& report() const { return report_; }
    std::optional<ModelKind> activeKind() const { return activeKind_; }
    bool isTraining() const { return isTraining_; }
    const std::optional<ZoneModel>& model() const { return model_; }
    bool isTrained() const { return model_.has_value(); }
    // The active classifier's full-grid accuracy, 0…1.
    std::optional<double> accuracy() const;

    // Trains every kind on the usable samples and applies the chosen one; with fewer than two classes the model
    // goes at once. Announces finished() and then runs `completion` whenever the result is applied.
    void retrain(std::function<void()> completion = nullptr);
    // A retrain 0.6 s after the last call.
    void scheduleRetrain();
    void cancelScheduledRetrain();
    // Fits the classifier the configuration now chooses, keeping the report.
    void refit();
    // Drops the model, and the result of any training still running.
    void discard();
    // Puts a result in place as a training applies it.
    void setResult(std::optional<ModelReport> report, std::optional<ZoneModel> model, std::optional<ModelKind> kind);

Q_SIGNALS:
    void reportChanged();
    void activeKindChanged();
    void isTrainingChanged();
    // A training was applied or found too few classes.
    void finished();

private:
    struct Inputs;
    Inputs inputs() const;
    void setTraining(bool on);

    Scheduler& scheduler_;
    Background& background_;
    const Samples& samples_;
    const AppConfig& config_;
    std::optional<ModelReport> report_;
    std::optional<ModelKind> activeKind_;
    bool isTraining_ = false;
    std::optional<ZoneModel> model_;
    std::int64_t generation_ = 0;
    // Set when this goes: trainings still running on the background stop between fits.
    std::shared_ptr<Evaluator::Cancellation> stop_ = std::make_shared<Evaluator::Cancellation>(false);
    Scheduler::TimerID retrainTask_ = 0;
    Lifetime lifetime_;
};

} // namespace pelmix
