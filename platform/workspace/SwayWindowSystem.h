// Windows and desktops of a sway session over its IPC socket.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <memory>
#include <string>

namespace pelmix {

// `socketPath` empty: $SWAYSOCK. Main thread only; each question is one request on a kept connection.
std::unique_ptr<WindowSystem> makeSwayWindowSystem(const std::string& socketPath = {});

} // namespace pelmix
