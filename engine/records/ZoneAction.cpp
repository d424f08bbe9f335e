/*
 * Keeps the texts, symbol and tint of the action kinds in one constant table and answers questions
 * about a kind by indexing that table with the enum value. The header's enum order is therefore
 * shared state in effect: the table lookup and two of the flag tests depend on it. The rest turns
 * one zone's action, or a map of zone label to action, into JSON and back, and builds the starting
 * map for a grid. Decoding goes from the map to each zone's object to the kind's raw string, and a
 * string that matches no row is an error.
 */
#include "engine/records/ZoneAction.h"
#include "engine/records/Names.h"

namespace pelmix {
namespace {

// One row of the table. The views hold no text of their own, so they must point at storage that
// lasts for the whole run, as the string literals below do.
struct KindInfo {
    ActionKind kind;
    std::string_view raw, title, detail, symbol;
    Tint tint;
};

// Row n must describe the enumerator with value n, because info() indexes without comparing
// `kind`. A new kind needs an enumerator, a row at the same position and the size 13 raised here
// and in allActionKinds(). With fewer rows than the size, the array would be padded with rows of
// kind none and empty texts, and the code would still compile.
constexpr std::array<KindInfo, 13> kKinds{{
    {ActionKind::none, "none", "Nothing", "This zone does nothing", "minus", Tint::tertiaryLabel},
    {ActionKind::desktopLeft, "desktopLeft", "Desktop Left", "Switch to the desktop on the left",
     "rectangle.lefthalf.inset.filled.arrow.left", Tint::blue},
    {ActionKind::desktopRight, "desktopRight", "Desktop Right", "Switch to the desktop on the right",
     "rectangle.righthalf.inset.filled.arrow.right", Tint::blue},
    {ActionKind::newNote, "newNote", "New Note", "Open Notes with a fresh note", "square.and.pencil", Tint::yellow},
    {ActionKind::playPause, "playPause", "Play / Pause", "Play or pause whatever is playing", "playpause.fill",
     Tint::pink},
    {ActionKind::nextTrack, "nextTrack", "Next Track", "Skip to the next track", "forward.end.fill", Tint::pink},
    {ActionKind::previousTrack, "previousTrack", "Previous Track", "Go back a track", "backward.end.fill", Tint::pink},
    {ActionKind::volumeUp, "volumeUp", "Volume Up", "Turn the sound up one step", "speaker.wave.3.fill", Tint::orange},
    {ActionKind::volumeDown, "volumeDown", "Volume Down", "Turn the sound down one step", "speaker.wave.1.fill",
     Tint::orange},
    {ActionKind::mute, "mute", "Mute Sound", "Mute or unmute the sound", "speaker.slash.fill", Tint::orange},
    {ActionKind::openApp, "openApp", "Open App", "Launch an app, or bring it to the front", "arrow.up.forward.app",
     Tint::teal},
    {ActionKind::runShortcut, "runShortcut", "Run Shortcut", "Run one of your Shortcuts", "square.2.layers.3d.fill",
     Tint::purple},
    {ActionKind::privacyGuard, "privacyGuard", "Privacy Guard", "Mute, camera off and blur the screen", "eye.slash",
     Tint::indigo},
}};

// Constant-time lookup: desktopRight has value 2 and gives the third row. There is no range check,
// so `kind` must be one of the declared enumerators.
const KindInfo& info(ActionKind kind) {
    return kKinds[static_cast<size_t>(kind)];
}

} // namespace

const std::array<ActionKind, 13>& allActionKinds() {
    // Filled on the first call from the table's own `kind` column, so this order follows the rows.
    // Initialising a local static is thread-safe, and the returned reference stays valid
    // afterwards.
    static const std::array<ActionKind, 13> kinds = [] {
        std::array<ActionKind, 13> out{};
        for (size_t i = 0; i < kKinds.size(); ++i)
            out[i] = kKinds[i].kind;
        return out;
    }();
    return kinds;
}

std::string_view rawValue(ActionKind kind) {
    return info(kind).raw;
}
std::string_view title(ActionKind kind) {
    return info(kind).title;
}
std::string_view detail(ActionKind kind) {
    return info(kind).detail;
}
std::string_view symbol(ActionKind kind) {
    return info(kind).symbol;
}
Tint tint(ActionKind kind) {
    return info(kind).tint;
}

// Compares the raw strings exactly, case included: "mute" gives ActionKind::mute, "Mute" gives
// none. A linear scan is enough for so short a table.
std::optional<ActionKind> actionKindFromRaw(std::string_view raw) {
    for (const KindInfo& k : kKinds)
        if (k.raw == raw)
            return k.kind;
    return std::nullopt;
}

// A range test on the enum values, which takes in newNote and the media keys between the two ends.
// A kind inserted between desktopLeft and mute becomes part of it without any change here.
bool needsAccessibility(ActionKind kind) {
    return kind >= ActionKind::desktopLeft && kind <= ActionKind::mute;
}
bool needsChoice(ActionKind kind) {
    return kind == ActionKind::openApp || kind == ActionKind::runShortcut;
}
// Relies on volumeUp, volumeDown and mute being neighbours in the enum.
bool hasSystemFeedback(ActionKind kind) {
    return kind >= ActionKind::volumeUp && kind <= ActionKind::mute;
}

std::string ZoneAction::title() const {
    // Shown and logged, so bounded; the stored name is used as it is.
    if (kind == ActionKind::runShortcut && shortcutName)
        return loggedName(*shortcutName);
    // The bundle ID plays no part in the text: an openApp action with an ID but no name falls
    // through to "Open App".
    if (kind == ActionKind::openApp && appName)
        return loggedName(*appName);
    // Qualified because the member title() hides the free function of the same name in here.
    return std::string(pelmix::title(kind));
}

// Looks at what identifies the target, not at what is displayed: an app needs its ID, and a name
// alone does not complete it. Only presence is tested, so an empty string counts as a choice.
bool ZoneAction::isComplete() const {
    switch (kind) {
    case ActionKind::openApp:
        return appBundleID.has_value();
    case ActionKind::runShortcut:
        return shortcutName.has_value();
    default:
        return true;
    }
}

ActionMap ZoneAction::defaults(const Grid& grid) {
    using K = ActionKind;
    // Listed by zone index, so the position in the list decides the zone. The openApp entry at
    // index 6 gets no application, which leaves that zone incomplete until one is chosen.
    static const std::vector<K> nine{K::desktopLeft, K::newNote, K::desktopRight, K::previousTrack, K::playPause,
                                     K::nextTrack,   K::openApp, K::none,         K::privacyGuard};
    static const std::vector<K> six{K::desktopLeft,   K::newNote,   K::desktopRight,
                                    K::previousTrack, K::playPause, K::privacyGuard};
    static const std::vector<K> four{K::desktopLeft, K::desktopRight, K::playPause, K::privacyGuard};
    static const std::vector<K> empty;
    // The branches are all static vectors of one type, so the reference binds to one of them
    // without a copy.
    const std::vector<K>& kinds = grid == Grid{3, 3}   ? nine
                                  : grid == Grid{2, 3} ? six
                                  : grid == Grid{2, 2} ? four
                                                       : empty;
    ActionMap map;
    for (std::int64_t i = 0; i < grid.count(); ++i) {
        const auto index = static_cast<size_t>(i);
        // The bounds test lets one loop serve every grid: with the empty list each index fails it
        // and each zone gets none. The empty braces leave the ID and both names unset.
        map[zoneLabel(i)] = ZoneAction{index < kinds.size() ? kinds[index] : K::none, {}, {}, {}};
    }
    return map;
}

Json toJson(const ZoneAction& action) {
    Json out{{"kind", std::string(rawValue(action.kind))}};
    // Absent values are left out instead of being written as null. What is present is written
    // whatever the kind, so a name left over from another kind is kept.
    if (action.appBundleID)
        out["appBundleID"] = *action.appBundleID;
    if (action.appName)
        out["appName"] = *action.appName;
    if (action.shortcutName)
        out["shortcutName"] = *action.shortcutName;
    return out;
}

ZoneAction zoneActionFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "zone action");
    const std::string raw = jsonfield::requiredString(obj, "kind");
    auto kind = actionKindFromRaw(raw);
    // An unknown kind is refused and not turned into none, which would silently discard the stored
    // choice. The raw text comes from the input, so it passes through loggedName() before it
    // enters the message.
    if (!kind)
        throw DecodeError("unknown action kind \"" + loggedName(raw) + "\"");
    return ZoneAction{*kind, jsonfield::optionalText(obj, "appBundleID"), jsonfield::optionalText(obj, "appName"),
                      jsonfield::optionalText(obj, "shortcutName")};
}

Json toJson(const ActionMap& actions) {
    // Starting from an explicit object makes an empty map come out as an empty object.
    Json out = Json::object();
    for (const auto& [label, action] : actions)
        out[label] = toJson(action);
    return out;
}

ActionMap actionMapFromJson(const Json& value) {
    ActionMap map;
    for (const auto& [label, action] : jsonfield::object(value, "actions").items())
        map[label] = jsonfield::within("the action of " + loggedName(label), [&] { return zoneActionFromJson(action); });
    return map;
}

} // namespace pelmix
