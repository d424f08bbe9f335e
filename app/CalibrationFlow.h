// Owns the calibration flow and its state: the sequence of zones to tap, the noise recording, the training phase
// and the undo of a counted tap.
#pragma once

#include "app/CalibrationState.h"
#include "app/Observed.h"
#include "app/Presenters.h"
#include "app/Samples.h"
#include "app/Training.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"

#include <QObject>

#include <functional>
#include <optional>

namespace pelmix {

class CalibrationFlow : public QObject {
    Q_OBJECT

public:
    struct Services {
        Scheduler* scheduler = nullptr;
        std::function<double()> wallClock; // seconds since 1970
        Samples* samples = nullptr;
        Training* training = nullptr;
        // Shown when a calibration starts and hidden when it ends; none without an interface.
        CalibrationWindowControl* window = nullptr;
        // Told when a calibration on another grid has dropped the zone taps of the old one.
        std::function<void(const Grid&)> gridChanged;
    };

    explicit CalibrationFlow(Services services);

    const std::optional<CalibrationState>& state() const { return state_; }
    bool isRunning() const { return state_.has_value(); }
    // In the taps phase: the phase in which the zones are tapped.
    bool takesTaps() const;
    void set(std::optional<CalibrationState> state);

    // Starts a calibration, or replaces the running one, on `grid` (none: the current grid).
    void start(std::optional<Grid> grid, std::int64_t perZone, std::int64_t block);
    // Ends the calibration in any phase; trains first when it ends in the taps phase after a counted tap.
    void end();
    void undoLastTap();
    void startNoiseRecording(double seconds);
    void finish();
    // Hands a verdict on the last calibration tap to the calibration window.
    void flash(CalibrationState::Flash verdict);
    // Called whenever a training is applied or finds too few classes: moves a calibration in its training phase
    // to done.
    void trainingFinished();

Q_SIGNALS:
    void stateChanged();

private:
    Services services_;
    std::optional<CalibrationState> state_;
    Lifetime lifetime_;
};

} // namespace pelmix
