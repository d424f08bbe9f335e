/*
 * Finds the edge of the sway bar that shows the tray, keeping "no such bar" apart from "sway gave
 * no usable answer". The ids are asked first, then each bar's configuration, and the first bar
 * with a tray decides the edge.
 */
#include "platform/sway/SwayBar.h"

#include <chrono>
#include <string>
#include <variant>

namespace pelmix {
namespace {

// ["none"] and [] give false; a missing key or ["none", "DP-1"] gives true.
bool showsTray(const nlohmann::json& bar) {
    const auto outputs = bar.find("tray_outputs");
    if (outputs == bar.end() || !outputs->is_array())
        return true;
    for (const auto& output : *outputs)
        if (!output.is_string() || output.get<std::string>() != "none")
            return true;
    return false;
}

} // namespace

std::optional<BarEdge> trayBarEdge(const std::vector<nlohmann::json>& bars) {
    for (const auto& bar : bars) {
        if (!bar.is_object() || !showsTray(bar))
            continue;
        const auto position = bar.find("position");
        if (position == bar.end() || !position->is_string())
            return std::nullopt;
        if (*position == "top")
            return BarEdge::top;
        if (*position == "bottom")
            return BarEdge::bottom;
        return std::nullopt;
    }
    return std::nullopt;
}

std::variant<std::optional<BarEdge>, std::string> swayTrayBarEdge(SwayIpc& ipc) {
    // One deadline for the whole series: with a bound of 2 s and three bars, all four requests
    // share those 2 s.
    const auto deadline = SwayIpc::Clock::now() + std::chrono::duration_cast<SwayIpc::Clock::duration>(
                                                      std::chrono::duration<double>(ipc.requestSeconds()));
    const auto ids = ipc.request(SwayIpc::getBarConfig, {}, deadline);
    if (const auto* error = std::get_if<std::string>(&ids))
        return *error;
    const auto& list = std::get<nlohmann::json>(ids);
    if (!list.is_array())
        return std::string("sway's list of bars is not a list");
    std::vector<nlohmann::json> bars;
    for (const auto& id : list) {
        if (!id.is_string())
            continue;
        auto bar = ipc.request(SwayIpc::getBarConfig, id.get<std::string>(), deadline);
        // One failed bar fails the whole call, since the missing bar might be the first with a
        // tray.
        if (auto* error = std::get_if<std::string>(&bar))
            return "sway's bar " + id.get<std::string>() + ": " + *error;
        bars.push_back(std::get<nlohmann::json>(std::move(bar)));
    }
    // An empty optional here is still an answer; errors use the string alternative.
    return trayBarEdge(bars);
}

} // namespace pelmix
