// Windows of a wlroots compositor through zwlr_foreign_toplevel_manager_v1 (`wlrctl toplevel list` reads the same):
// titles, app ids, the activated one, activation. The protocol tells no process ids and no workspaces.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <memory>

namespace pelmix {

// On a Wayland connection of its own to $WAYLAND_DISPLAY; none when the display does not offer the manager. Main
// thread; each question first reads what the compositor sent since the last one.
std::unique_ptr<WindowSystem> makeForeignToplevelWindowSystem();

// What the desktop actions say where the compositor lets no program switch workspaces.
inline constexpr const char* kNoDesktops = "This desktop offers Pelmix no way to switch workspaces.";

} // namespace pelmix
