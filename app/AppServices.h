// Everything the application model reaches outside itself, handed over by the program's entry when it builds the
// model. Non-owning except `imu`; all must outlive the model.
#pragma once

#include "actions/ActionPerformer.h"
#include "actions/GuardControl.h"
#include "actions/Permissions.h"
#include "app/Presenters.h"
#include "engine/input/InputMonitor.h"
#include "engine/records/Store.h"
#include "engine/sensor/IMUReader.h"
#include "platform/desktop/LoginItem.h"
#include "platform/desktop/UserDefaults.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/sound/SoundPlayer.h"
#include "updater/UpdaterControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmix {

struct AppServices {
    Store store;
    bool presentsUI = true;
    Scheduler* scheduler = nullptr;
    Background* background = nullptr;
    const Clock* clock = nullptr;       // monotonic seconds
    std::function<double()> wallClock;  // seconds since 1970
    std::unique_ptr<IMUReader> imu;     // the motion-sensor reader (constructed, not started)
    InputSource* inputSource = nullptr; // keyboard and pointer events for the input monitor
    GuardControl* privacyGuard = nullptr;
    ActionPerformer* actions = nullptr;
    UpdaterControl* updater = nullptr;
    Permissions* permissions = nullptr;
    LoginItem* loginItem = nullptr;
    UserDefaults* defaults = nullptr;
    SoundPlayer* sounds = nullptr;
    CalibrationWindowControl* calibrationWindow = nullptr;
    TapFeedbackControl* tapFeedback = nullptr;
    SettingsWindowControl* settingsWindow = nullptr;
    UpdateWindowControl* updateWindow = nullptr;
    std::vector<std::string> arguments;  // the command line, program name excluded
    bool dataDirFromEnvironment = false; // PELMIX_DATA_DIR is set (even to the empty text)
    long pid = 0;
};

} // namespace pelmix
