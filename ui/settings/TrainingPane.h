// The settings window's view of the active profile's recogniser: how well taps are recognised and how many usable
// taps are recorded, the classifier choice and the two decision thresholds, retraining and calibration, the
// training report, and the recorded taps per zone with their deletion.
#pragma once

#include "ui/common/AnimationClock.h"
#include "ui/common/Form.h"

#include "engine/records/Grid.h"

#include <QPointer>

#include <memory>

#include <optional>
#include <string>

class QComboBox;
class QLabel;
#include <QMessageBox>
class QPushButton;

namespace pelmix {

class AppModel;
class SnappedSlider;

class TrainingPane : public PaneColumn {
    Q_OBJECT

public:
    TrainingPane(AppModel& app, AnimationClock& clock, QWidget* parent = nullptr);
    ~TrainingPane() override;

    // The delete-all confirmation while it is open.
    QMessageBox* confirmation() const { return confirmDeleteAll_; }

private:
    void buildRecognition();
    void refreshRecognition();
    void rebuildReport();
    void rebuildRecorded();
    void askDeleteAll();
    void calibrate();

    AppModel& app_;
    AnimationClock& clock_;
    QLabel* accuracy_;
    QLabel* recorded_;
    QLabel* softTaps_;
    QComboBox* recogniser_;
    SnappedSlider* confidence_;
    SnappedSlider* rejection_;
    QWidget* learning_;
    QPushButton* retrain_;
    QWidget* report_;
    QWidget* recordedTaps_;
    QPointer<QMessageBox> confirmDeleteAll_;
    // What the open confirmation was asked for: the profile and how many samples it then had.
    std::string confirmProfile_;
    Grid confirmGrid_;
    // The report part as last built, so it is rebuilt only when something it shows changed.
    struct ReportKey;
    std::shared_ptr<const ReportKey> shown_;
};

} // namespace pelmix
