// What the application model and the application entry call of the windows and the tray. Declared here and
// implemented by the views, so the model never depends on them; main.cpp wires the implementations.
#pragma once

#include "engine/records/Grid.h"
#include "engine/records/ZoneAction.h"

#include <optional>

namespace pelmix {

class CalibrationWindowControl {
public:
    virtual ~CalibrationWindowControl() = default;
    // Full screen on the built-in display, fading in; Escape ends the calibration.
    virtual void show() = 0;
    // Fades out and orders the window out.
    virtual void hide() = 0;
};

class TapFeedbackControl {
public:
    virtual ~TapFeedbackControl() = default;
    // Highlights `zone` of `grid` with the action's title and glyph for 0.85 s; no zone and no action show the
    // neutral hint.
    virtual void show(std::optional<int> zone, const Grid& grid, const std::optional<ZoneAction>& action) = 0;
};

class SettingsWindowControl {
public:
    virtual ~SettingsWindowControl() = default;
    // Creates the settings window on first use, then brings it to the front.
    virtual void show() = 0;
};

class UpdateWindowControl {
public:
    virtual ~UpdateWindowControl() = default;
    // Creates the update window on first use, then brings it to the front.
    virtual void show() = 0;
};

class TrayControl {
public:
    virtual ~TrayControl() = default;
    // Puts the icon in the system tray; false when the desktop has no tray.
    virtual bool install() = 0;
};

} // namespace pelmix
