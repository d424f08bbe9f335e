/*
 * Decides from two environment values whether the session is Wayland; a null or empty display name
 * leaves the decision to the session type.
 */
#include "platform/input/WaylandSession.h"

#include <cstdlib>
#include <cstring>

namespace pelmix {

bool isWaylandSession(const char* waylandDisplay, const char* sessionType) {
    return (waylandDisplay && *waylandDisplay) || (sessionType && std::strcmp(sessionType, "wayland") == 0);
}

bool isWaylandSession() {
    return isWaylandSession(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
}

} // namespace pelmix
