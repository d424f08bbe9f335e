// What sway's IPC replies say about windows and workspaces (`swaymsg -t get_tree`, `swaymsg -t get_workspaces`),
// read without the socket so recorded replies can be checked.
#pragma once

#include "platform/workspace/WindowSystem.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace pelmix {

// The windows of a GET_TREE reply, most recently focused first (each container's "focus" list orders its children
// by recency; sway has no stacking order of tiled windows). A window is a node with a "pid": con id as its id;
// app_id, or the X class and instance for Xwayland windows; "name" as its title; ordinary unless an X window's
// type is not "normal".
std::vector<WindowInfo> swayWindows(const nlohmann::json& tree);
// The con id of the focused window; 0 when a workspace or nothing has the focus.
WindowID swayFocusedWindow(const nlohmann::json& tree);

// Sway's default configuration switches with Mod+1 … Mod+0 to the workspaces numbered 1 to 10, so desktops are
// those numbers: desktop i is workspace number i + 1, and there are at least 10 (more when a workspace with a
// higher number exists). The current desktop is the focused workspace's number less one; none when it has no
// number (a named workspace) or the reply names no focused one.
struct SwayDesktops {
    std::optional<int> current;
    int count = 0;
    bool operator==(const SwayDesktops&) const = default;
};
SwayDesktops swayDesktops(const nlohmann::json& workspaces);

} // namespace pelmix
