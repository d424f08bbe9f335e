// What tests put into the application model without going through its sensor, calibration or training: the
// model's one friend. Every test includes this one definition.
#pragma once

#include "app/AppModel.h"

namespace pelmix {

struct AppModelTestAccess {
    // What the status refresh would publish once the sensor streams.
    static void setStatus(AppModel& app, SensorStatus status) {
        app.assign(app.status_, std::move(status), &AppModel::statusChanged);
    }
};

} // namespace pelmix
