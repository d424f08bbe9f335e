// What a zone does: the thirteen action kinds with their texts and flags, and one zone's action.
#pragma once

#include "engine/records/Grid.h"
#include "engine/records/Json.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

enum class ActionKind {
    none,
    desktopLeft,
    desktopRight,
    newNote,
    playPause,
    nextTrack,
    previousTrack,
    volumeUp,
    volumeDown,
    mute,
    openApp,
    runShortcut,
    privacyGuard,
};

// The toolkit colours a kind is tinted with; `tertiaryLabel` follows the light or dark appearance.
enum class Tint { tertiaryLabel, blue, yellow, pink, orange, teal, purple, indigo };

// Every kind in the order offered to the user.
const std::array<ActionKind, 13>& allActionKinds();

std::string_view rawValue(ActionKind kind);
std::optional<ActionKind> actionKindFromRaw(std::string_view raw);
std::string_view title(ActionKind kind);
std::string_view detail(ActionKind kind);
std::string_view symbol(ActionKind kind);
Tint tint(ActionKind kind);
// desktopLeft … mute: performed through synthetic key events.
bool needsAccessibility(ActionKind kind);
// openApp, runShortcut: an application or Shortcut must be chosen.
bool needsChoice(ActionKind kind);
// volumeUp, volumeDown, mute: the desktop shows its own feedback for their keys, so no confirmation sound there.
bool hasSystemFeedback(ActionKind kind);

struct ZoneAction;
// Zone label → action.
using ActionMap = std::map<std::string, ZoneAction>;

struct ZoneAction {
    ActionKind kind = ActionKind::none;
    std::optional<std::string> appBundleID;
    std::optional<std::string> appName;
    std::optional<std::string> shortcutName;

    // The Shortcut's or application's name when it names one, else the kind's title.
    std::string title() const;
    bool isComplete() const;
    // The default actions of the three presets; every other zone, and every zone of another grid, does nothing.
    static ActionMap defaults(const Grid& grid);

    bool operator==(const ZoneAction&) const = default;
};

Json toJson(const ZoneAction& action);
ZoneAction zoneActionFromJson(const Json& value);
Json toJson(const ActionMap& actions);
ActionMap actionMapFromJson(const Json& value);

} // namespace pelmix
