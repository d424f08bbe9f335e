// Windows and desktops of a sway session over its IPC socket.
#pragma once

#include "platform/sway/SwayIpc.h"
#include "platform/workspace/WindowSystem.h"

#include <functional>
#include <memory>
#include <string>

namespace pelmix {

struct SwayWindowOptions {
    std::string socketPath; // empty: $SWAYSOCK
    // How long each request to sway may take, on the thread that asks sway.
    double requestSeconds = SwayIpc::kRequestSeconds;
    // How long a question waits for sway's answer on the caller's (main) thread: two frames at 60 Hz.
    double waitSeconds = 0.03;
    // Told each failure (on the caller's thread) when it first shows; again only after another failure came between.
    std::function<void(const std::string& problem)> problem;
};

// Main thread only; the requests themselves run on a thread of the window system's own.
std::unique_ptr<WindowSystem> makeSwayWindowSystem(SwayWindowOptions options = {});

} // namespace pelmix
