// The application's delegate: starts the model once launching has finished and tidies up before the process ends.
#pragma once

#include "app/AppModel.h"

#include <string>
#include <vector>

namespace pelmix {

class PelmixApp {
public:
    PelmixApp(AppModel& model, TrayControl& tray, std::vector<std::string> arguments);

    // Starts the model, shows the tray icon, and opens the settings window on "--settings" or while no sample
    // has been recorded.
    void didFinishLaunching();
    // Switches Privacy Guard off and writes a pending dataset save.
    void willTerminate();

private:
    AppModel& model_;
    TrayControl& tray_;
    std::vector<std::string> arguments_;
};

} // namespace pelmix
