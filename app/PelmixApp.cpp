#include "app/PelmixApp.h"
#include "engine/Log.h"

#include <algorithm>

namespace pelmix {

PelmixApp::PelmixApp(AppModel& model, TrayControl& tray, std::vector<std::string> arguments)
    : model_(model), tray_(tray), arguments_(std::move(arguments)) {}

void PelmixApp::didFinishLaunching() {
    model_.start();
    // Without a tray there would be no way in at all: say so and open the settings instead.
    bool openSettings = std::find(arguments_.begin(), arguments_.end(), "--settings") != arguments_.end() ||
                        model_.dataset().samples.empty();
    if (!tray_.install()) {
        Log::app().notice("No system tray: open Pelmix's settings to use it");
        openSettings = true;
    }
    if (openSettings)
        model_.showSettings();
}

void PelmixApp::willTerminate() {
    model_.privacyGuard().release();
    model_.flushSave();
}

} // namespace pelmix
