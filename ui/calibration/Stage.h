// What every stage of the calibration wizard shares: the model and services it reads, and how the root view
// hands it a changed calibration.
#pragma once

#include "app/AppModel.h"
#include "platform/scheduler/Scheduler.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/ReduceMotion.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace pelmix {

struct StageContext {
    AppModel& app;
    Scheduler& scheduler;
    AnimationClock& clock;
    std::function<double()> wallClock; // seconds since 1970, for the not-a-tap countdown
    ReduceMotion reduceMotion;
};

class Stage : public QWidget {
public:
    Stage(StageContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {}
    // The model's calibration changed within this stage's phase (or something else the stage shows).
    virtual void refresh(const CalibrationState& state) = 0;
    // The button that Return presses; none when the stage has none.
    virtual QAbstractButton* defaultButton() const { return nullptr; }
    // Whether the stage fades in and out with a change of phase.
    virtual bool fades() const { return true; }

protected:
    StageContext context_;
};

} // namespace pelmix
