#include "app/AppModel.h"

namespace pelmix {

void AppModel::setCalibration(std::optional<CalibrationState> calibration) {
    assign(calibration_, std::move(calibration), &AppModel::calibrationChanged);
}

void AppModel::startCalibration(std::optional<Grid>, std::int64_t, std::int64_t) {}
void AppModel::endCalibration() {}
void AppModel::undoLastCalibrationTap() {}
void AppModel::startNoiseRecording(double) {}
void AppModel::finishCalibration() {}

} // namespace pelmix
