// KWin over D-Bus: its virtual desktops, and its windows as a script loaded into it reports them.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <memory>

namespace pelmix {

// Desktops and windows over the session bus; until KWin first reports its windows, and for the program's own
// windows, `windows` (the X side of the session). Main thread: the reports arrive through its event loop.
std::unique_ptr<WindowSystem> makeKWinWindowSystem(std::unique_ptr<WindowSystem> windows);

} // namespace pelmix
