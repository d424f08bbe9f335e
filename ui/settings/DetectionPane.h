// The settings window's page for tuning how taps are detected: the live motion trace with the sensor's rate,
// noise and trigger, the sensitivity sliders and switches, and the most recent taps with what became of each.
// Every control writes straight into the configuration through the model.
#pragma once

#include "platform/scheduler/Scheduler.h"
#include "ui/common/Form.h"

#include <vector>

class QLabel;

namespace pelmix {

class AppModel;
class MotionTrace;
class SnappedSlider;
class ToggleSwitch;

class DetectionPane : public PaneColumn {
    Q_OBJECT

public:
    DetectionPane(AppModel& app, Scheduler& scheduler, QWidget* parent = nullptr);
    ~DetectionPane() override;

    MotionTrace* trace() const { return trace_; }

private:
    void buildLiveMotion(Scheduler& scheduler);
    void buildSensitivity();
    void refreshFigures();
    void refreshSettings();
    void rebuildRecent();

    AppModel& app_;
    MotionTrace* trace_ = nullptr;
    std::vector<QLabel*> figures_; // rate, noise, trigger, lid
    ToggleSwitch* autoStrength_ = nullptr;
    QLabel* autoStrengthText_ = nullptr;
    QWidget* minStrengthRow_ = nullptr;
    std::vector<SnappedSlider*> sliders_; // minimum tap strength, then the detector's four
    ToggleSwitch* gating_ = nullptr;
    QWidget* recent_ = nullptr;
    std::vector<std::int64_t> shownRecent_;
};

} // namespace pelmix
