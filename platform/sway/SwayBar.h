// Where swaybar shows the tray: the edge of the output its bar is docked at, asked of sway over its IPC
// (GET_BAR_CONFIG: the bars' ids, then each bar's configuration). The tray is at the bar's right end.
#pragma once

#include "platform/sway/SwayIpc.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmix {

enum class BarEdge { top, bottom };

// The edge of the first of `bars` (each one bar's configuration as sway reports it) that shows a tray: its
// "position", "top" or "bottom". A bar whose "tray_outputs" is only "none" shows none; sway leaves the key out when
// every output has the tray. None when no bar shows a tray or its position is neither.
std::optional<BarEdge> trayBarEdge(const std::vector<nlohmann::json>& bars);

// trayBarEdge of the bars sway has now, asked within one bound for all of them (the ids, then each bar): the
// request bound of `ipc`. Why there is no answer when sway did not give one in time, or gave one of another shape.
std::variant<std::optional<BarEdge>, std::string> swayTrayBarEdge(SwayIpc& ipc);

} // namespace pelmix
