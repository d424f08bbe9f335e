// KWin over D-Bus: its virtual desktops, and its windows as a script loaded into it reports them.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <functional>
#include <memory>
#include <string>

namespace pelmix {

struct KWinOptions {
    std::string service = "org.kde.KWin"; // KWin's name on the session bus
    // How long KWin may take to answer a call, which nothing waits for on the main thread.
    double callSeconds = 2.0;
    // How long the main thread waits for the desktops when nothing is known of them yet: two frames at 60 Hz.
    double waitSeconds = 0.03;
    // Told each failure (on the main thread) when it first shows; again only after another failure came between.
    std::function<void(const std::string& problem)> problem;
};

// Desktops and windows over the session bus; until KWin first reports its windows, and for the program's own
// windows, `windows` (the X side of the session). Main thread: the reports and KWin's answers arrive through its
// event loop. The current desktop and their count are kept from KWin's answers and its change signals; scripts and
// desktop switches are sent without waiting for their answers.
std::unique_ptr<WindowSystem> makeKWinWindowSystem(std::unique_ptr<WindowSystem> windows, KWinOptions options = {});

} // namespace pelmix
