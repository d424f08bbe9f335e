/*
 * Finds the edge of the sway bar that shows the tray. One request fetches the bars' ids, another
 * per id fetches that bar's configuration, and the collected objects go in list order to a
 * selection step that touches no socket. A failed id request and a missing tray both end as an
 * empty optional.
 */
#include "platform/session/SwayBar.h"

#include <string>
#include <variant>

namespace pelmix {
namespace {

// sway's (and i3's) GET_BAR_CONFIG: without a payload the bars' ids, with an id that bar's configuration.
constexpr std::uint32_t kGetBarConfig = 6;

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
        // The first bar with a tray decides: without a usable position the search ends here.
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

std::optional<BarEdge> swayTrayBarEdge(SwayIpc& ipc) {
    const auto ids = ipc.request(kGetBarConfig);
    const auto* list = std::get_if<nlohmann::json>(&ids);
    if (!list || !list->is_array())
        return std::nullopt;
    std::vector<nlohmann::json> bars;
    for (const auto& id : *list) {
        if (!id.is_string())
            continue;
        const auto bar = ipc.request(kGetBarConfig, id.get<std::string>());
        // A bar whose request fails is left out; the others still count.
        if (const auto* config = std::get_if<nlohmann::json>(&bar))
            bars.push_back(*config);
    }
    return trayBarEdge(bars);
}

} // namespace pelmix
