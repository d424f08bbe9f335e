// The input sources of a Wayland session: no events, and the compositor's idle time for every event type.
#pragma once

#include "platform/input/InputSource.h"

#include <functional>
#include <memory>

namespace pelmix {

// Watches the idle notification of the display $WAYLAND_DISPLAY names from now on; granted when the compositor
// offers one (ext_idle_notifier_v1, else org_kde_kwin_idle). `reachable` false (the display did not answer the
// session's probe): not asked again, no idle time.
std::unique_ptr<InputSource> makeWaylandIdleSource(bool reachable = true);
// Asks mutter's idle monitor on the session bus at each query; granted when it answers at creation. `problem`
// hears of the first answer dropped for its type.
std::unique_ptr<InputSource> makeMutterIdleSource(std::function<void(const std::string& problem)> problem = {});

} // namespace pelmix
