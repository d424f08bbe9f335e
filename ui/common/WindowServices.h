// What the windows ask of the desktop beyond Qt, chosen once at start (program/main.cpp) and handed to each window
// that asks by constructor; tests leave out what they do not need.
#pragma once

namespace pelmix {

class LayerSurfaces;
class WindowManager;

struct WindowServices {
    // The window manager's hints and whether a compositor runs (platform/windowmanager); none: nothing is asked.
    WindowManager* windowManager = nullptr;
    // Layer-shell surfaces where the session's windows are those (ui/common/LayerSurface); none: windows of Qt's.
    LayerSurfaces* layers = nullptr;
};

} // namespace pelmix
