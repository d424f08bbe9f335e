// KWin's virtual desktops over its D-Bus interface, with the windows of another window system.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <memory>

namespace pelmix {

// Desktops over the session bus; windows, activation and the program's own windows through `windows`. Main thread.
std::unique_ptr<WindowSystem> makeKWinWindowSystem(std::unique_ptr<WindowSystem> windows);

} // namespace pelmix
