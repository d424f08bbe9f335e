#include "platform/workspace/SwayTree.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace pelmix {
namespace {

using nlohmann::json;

constexpr int kDefaultWorkspaces = 10;
// A workspace named "2147483647" is a number too; desktops beyond this are not counted (nobody reaches them by
// stepping, and the count stays an int).
constexpr long long kHighestWorkspace = 1000;

std::string text(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole-number field; `fallback` when it is absent or of another type.
long long number(const json& node, const char* key, long long fallback) {
    const auto it = node.find(key);
    return it != node.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}

bool flag(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_boolean() && it->get<bool>();
}

// The children of `node` (tiled, then floating) in the order of its "focus" list, the rest after in tree order.
std::vector<const json*> byRecency(const json& node) {
    std::unordered_map<long long, std::size_t> rank;
    if (auto it = node.find("focus"); it != node.end() && it->is_array())
        for (const auto& id : *it)
            if (id.is_number_integer())
                rank.emplace(id.get<long long>(), rank.size());
    std::vector<std::pair<std::size_t, const json*>> children;
    for (const char* key : {"nodes", "floating_nodes"})
        if (auto it = node.find(key); it != node.end() && it->is_array())
            for (const auto& child : *it)
                if (child.is_object()) {
                    const auto at = rank.find(number(child, "id", -1));
                    children.emplace_back(at == rank.end() ? rank.size() : at->second, &child);
                }
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const json*> ordered;
    ordered.reserve(children.size());
    for (const auto& [r, child] : children)
        ordered.push_back(child);
    return ordered;
}

bool isWindow(const json& node) {
    return number(node, "pid", -1) >= 0 && number(node, "id", -1) > 0;
}

WindowInfo windowOf(const json& node) {
    WindowInfo info;
    info.id = static_cast<WindowID>(number(node, "id", 0));
    info.title = text(node, "name");
    info.pid = static_cast<long>(number(node, "pid", 0));
    const std::string appID = text(node, "app_id");
    const auto props = node.find("window_properties");
    if (!appID.empty() || props == node.end() || !props->is_object()) {
        info.wmClass = appID;
        info.wmInstance = appID;
    } else {
        info.wmClass = text(*props, "class");
        info.wmInstance = text(*props, "instance");
        const std::string type = text(*props, "window_type");
        info.ordinary = type.empty() || type == "normal";
    }
    return info;
}

// The tree is walked with a list of its own, not the call stack, so no depth of a reply can exhaust the stack.
void collect(const json& root, std::vector<WindowInfo>& out) {
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* node = pending.back();
        pending.pop_back();
        if (isWindow(*node)) {
            out.push_back(windowOf(*node));
            continue;
        }
        const auto children = byRecency(*node);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// The first focused node in tree order (tiled before floating children).
const json* focusedNode(const json& root) {
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* node = pending.back();
        pending.pop_back();
        if (flag(*node, "focused"))
            return node;
        for (const char* key : {"floating_nodes", "nodes"})
            if (auto it = node->find(key); it != node->end() && it->is_array())
                for (auto child = it->rbegin(); child != it->rend(); ++child)
                    if (child->is_object())
                        pending.push_back(&*child);
    }
    return nullptr;
}

} // namespace

std::vector<WindowInfo> swayWindows(const json& tree) {
    std::vector<WindowInfo> out;
    if (tree.is_object())
        collect(tree, out);
    return out;
}

WindowID swayFocusedWindow(const json& tree) {
    if (!tree.is_object())
        return 0;
    const json* node = focusedNode(tree);
    if (!node || !isWindow(*node))
        return 0;
    return static_cast<WindowID>(number(*node, "id", 0));
}

SwayDesktops swayDesktops(const json& workspaces) {
    SwayDesktops desktops{std::nullopt, kDefaultWorkspaces};
    if (!workspaces.is_array())
        return {};
    for (const auto& workspace : workspaces) {
        if (!workspace.is_object())
            continue;
        // sway numbers a workspace by its name's leading digits; -1 for a name without them.
        const long long num = number(workspace, "num", -1);
        if (num < 1 || num > kHighestWorkspace)
            continue;
        desktops.count = std::max(desktops.count, static_cast<int>(num));
        if (flag(workspace, "focused"))
            desktops.current = static_cast<int>(num - 1);
    }
    return desktops;
}

} // namespace pelmix
