// Which edge the tray's bar is at, from bar configurations as sway 1.7 reports them.
#include "platform/sway/SwayBar.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

// Without trayOutputs the key is left out altogether, which stands for a tray on every output; a
// list holding "none" stands for a bar without a tray.
nlohmann::json bar(const std::string& position, std::optional<nlohmann::json> trayOutputs = std::nullopt) {
    nlohmann::json config = {{"id", "bar-0"}, {"mode", "dock"}, {"position", position}};
    if (trayOutputs)
        config["tray_outputs"] = *trayOutputs;
    return config;
}

TEST(SwayBar, TheTraysBarGivesTheEdge) {
    struct Case {
        const char* name;
        std::vector<nlohmann::json> bars;
        std::optional<BarEdge> edge;
    };
    // The first bar that shows a tray decides, so a top bar with "none" is passed over for the
    // bottom one after it. An entry that is not an object is skipped too and does not end the
    // search. An unknown or absent position gives no edge instead of a default one.
    const Case cases[] = {
        {"a bar at the top, tray on every output", {bar("top")}, BarEdge::top},
        {"a bar at the bottom", {bar("bottom")}, BarEdge::bottom},
        {"a tray on one output", {bar("bottom", nlohmann::json::array({"HEADLESS-1"}))}, BarEdge::bottom},
        {"the first bar shows no tray, the second does",
         {bar("top", nlohmann::json::array({"none"})), bar("bottom")},
         BarEdge::bottom},
        {"no bar shows a tray", {bar("top", nlohmann::json::array({"none"}))}, std::nullopt},
        {"no bar", {}, std::nullopt},
        {"a position sway does not have", {bar("left")}, std::nullopt},
        {"no position", {nlohmann::json{{"id", "bar-0"}}}, std::nullopt},
        {"not an object", {nlohmann::json("bar-0"), bar("bottom")}, BarEdge::bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trayBarEdge(c.bars), c.edge);
    }
}

} // namespace
} // namespace pelmix
