// Sway's replies as sway wrote them (tests/fixtures/sway: `swaymsg -t get_tree` and `-t get_workspaces` on the test
// desktop with two outputs: a native wev, a native window titled as a Meet tab, focused, and a floating X window).
#include "platform/workspace/SwayTree.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

nlohmann::json fixture(const char* name) {
    return nlohmann::json::parse(test::readText(std::string(test::kFixturesDir) + "/sway/" + name));
}

TEST(SwayTree, WindowsOfARecordedTreeMostRecentlyFocusedFirst) {
    const auto windows = swayWindows(fixture("tree.json"));
    const std::vector<WindowInfo> expected{
        {8, "pelmix_bright_window", "pelmix_bright_window", "Weekly sync - Meet - Google Chrome", 24423, true},
        {9, "pelmix_bright_window", "pelmix_bright_window", "Xterm-like", 24424, true},
        {7, "wev", "wev", "wev", 24422, true},
    };
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(swayFocusedWindow(fixture("tree.json")), 8u);
}

TEST(SwayTree, NodesThatAreNoWindowsOrNotWellFormedAreLeftOut) {
    const auto tree = nlohmann::json::parse(R"({"id": 1, "type": "root", "focus": [5, 2], "nodes": [
        {"id": 2, "type": "workspace", "name": "1", "focused": true, "nodes": [
            {"id": "x", "pid": 10, "name": "no number id", "focused": true},
            {"id": 3, "pid": 11, "app_id": null, "name": "dialog",
             "window_properties": {"class": "Gimp", "instance": "gimp", "window_type": "dialog"}}]},
        {"id": 5, "type": "workspace", "name": "2", "nodes": [{"id": 6, "pid": 12, "app_id": "foot", "name": "~"}]},
        "not a node"]})");
    const std::vector<WindowInfo> expected{
        {6, "foot", "foot", "~", 12, true},
        {3, "Gimp", "gimp", "dialog", 11, false},
    };
    EXPECT_EQ(swayWindows(tree), expected);
    // A workspace with the focus is no window.
    EXPECT_EQ(swayFocusedWindow(tree), 0u);
    EXPECT_TRUE(swayWindows(nlohmann::json::array()).empty());
}

// Desktops are the workspaces numbered 1 to 10 of sway's default key bindings, or more when a higher one exists.
TEST(SwayTree, DesktopsAreTheNumberedWorkspaces) {
    EXPECT_EQ(swayDesktops(fixture("workspaces.json")), (SwayDesktops{0, 10}));
    struct Case {
        const char* reply;
        SwayDesktops desktops;
    };
    const std::vector<Case> cases{
        {R"([{"num": 1}, {"num": 3, "focused": true}])", {2, 10}},
        {R"([{"num": 10, "focused": true}])", {9, 10}},
        {R"([{"num": 12, "focused": true}, {"num": 1}])", {11, 12}},
        {R"([{"num": 1}, {"num": -1, "name": "mail", "focused": true}])", {std::nullopt, 10}},
        {R"([{"num": 99999, "focused": true}, {"num": 2}])", {std::nullopt, 10}},
        {R"([{"num": "3", "focused": true}])", {std::nullopt, 10}},
        {R"({"error": "no"})", {std::nullopt, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(swayDesktops(nlohmann::json::parse(c.reply)), c.desktops);
    }
}

} // namespace
} // namespace pelmix
