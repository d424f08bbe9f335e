/*
 * Pins down the fixed texts and flags of each ActionKind, and the title, completeness, grid
 * defaults and JSON that ZoneAction builds on top of them. Each test walks a table of inputs and
 * expected results, with a trace or message naming the failing row. The kind's texts come first
 * because the later tests lean on them: an action without a usable name of its own falls back to
 * its kind's title, and the JSON stores the kind by its raw text.
 */
#include "engine/records/ZoneAction.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(ActionKind, TheThirteenKindsWithTheirTextsSymbolsTintsAndFlags) {
    struct Row {
        ActionKind kind;
        std::string raw, title, detail, symbol;
        Tint tint;
        bool accessibility, choice, systemFeedback;
    };
    using enum ActionKind;
    // The rows stand in the order allActionKinds() returns, since the loop compares by index.
    // Reordering or adding a kind means changing this table in the same place. The three flags at
    // the end of a row are needsAccessibility, needsChoice and hasSystemFeedback.
    const std::vector<Row> table{
        {none, "none", "Nothing", "This zone does nothing", "minus", Tint::tertiaryLabel, false, false, false},
        {desktopLeft, "desktopLeft", "Desktop Left", "Switch to the desktop on the left",
         "rectangle.lefthalf.inset.filled.arrow.left", Tint::blue, true, false, false},
        {desktopRight, "desktopRight", "Desktop Right", "Switch to the desktop on the right",
         "rectangle.righthalf.inset.filled.arrow.right", Tint::blue, true, false, false},
        {newNote, "newNote", "New Note", "Open Notes with a fresh note", "square.and.pencil", Tint::yellow, true, false,
         false},
        {playPause, "playPause", "Play / Pause", "Play or pause whatever is playing", "playpause.fill", Tint::pink,
         true, false, false},
        {nextTrack, "nextTrack", "Next Track", "Skip to the next track", "forward.end.fill", Tint::pink, true, false,
         false},
        {previousTrack, "previousTrack", "Previous Track", "Go back a track", "backward.end.fill", Tint::pink, true,
         false, false},
        {volumeUp, "volumeUp", "Volume Up", "Turn the sound up one step", "speaker.wave.3.fill", Tint::orange, true,
         false, true},
        {volumeDown, "volumeDown", "Volume Down", "Turn the sound down one step", "speaker.wave.1.fill", Tint::orange,
         true, false, true},
        {mute, "mute", "Mute Sound", "Mute or unmute the sound", "speaker.slash.fill", Tint::orange, true, false, true},
        {openApp, "openApp", "Open App", "Launch an app, or bring it to the front", "arrow.up.forward.app", Tint::teal,
         false, true, false},
        {runShortcut, "runShortcut", "Run Shortcut", "Run one of your Shortcuts", "square.2.layers.3d.fill",
         Tint::purple, false, true, false},
        {privacyGuard, "privacyGuard", "Privacy Guard", "Mute, camera off and blur the screen", "eye.slash",
         Tint::indigo, false, false, false},
    };
    const auto& kinds = allActionKinds();
    // Must be an ASSERT: the loop indexes kinds by the table's positions, so a shorter list would
    // be read past its end.
    ASSERT_EQ(kinds.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(kinds[i], row.kind);
        EXPECT_EQ(rawValue(row.kind), row.raw);
        EXPECT_EQ(actionKindFromRaw(row.raw), row.kind);
        EXPECT_EQ(title(row.kind), row.title);
        EXPECT_EQ(detail(row.kind), row.detail);
        EXPECT_EQ(symbol(row.kind), row.symbol);
        EXPECT_EQ(tint(row.kind), row.tint);
        EXPECT_EQ(needsAccessibility(row.kind), row.accessibility);
        EXPECT_EQ(needsChoice(row.kind), row.choice);
        EXPECT_EQ(hasSystemFeedback(row.kind), row.systemFeedback);
    }
    // Parsing is an exact match. Other capitals, a prefix, an empty text and a trailing space all
    // give nullopt instead of the nearest kind.
    for (const char* bad : {"PrivacyGuard", "privacy", "", "None", "mute "})
        EXPECT_EQ(actionKindFromRaw(bad), std::nullopt) << bad;
}

TEST(ZoneAction, TitleAndCompleteness) {
    struct Case {
        ZoneAction action;
        std::string title;
        bool complete;
    };
    // Title and completeness are decided separately. For openApp the bundle ID alone makes the
    // action complete, while the name alone only supplies the title, so a name without an ID shows
    // "Mail" yet stays incomplete. A present but empty name is used as it is, giving an empty
    // title; only an absent one falls back to "Open App". A leftover "Backup" on desktopLeft
    // changes nothing, because that text counts for runShortcut.
    const std::vector<Case> cases{
        {{ActionKind::openApp, "org.gnome.Mail", "Mail", {}}, "Mail", true},
        {{ActionKind::openApp, "org.gnome.Mail", {}, {}}, "Open App", true},
        {{ActionKind::openApp, {}, "Mail", {}}, "Mail", false},
        {{ActionKind::openApp, "x", "", {}}, "", true},
        {{ActionKind::runShortcut, {}, {}, {}}, "Run Shortcut", false},
        {{ActionKind::runShortcut, {}, {}, "Backup"}, "Backup", true},
        {{ActionKind::desktopLeft, {}, {}, "Backup"}, "Desktop Left", true},
        {{}, "Nothing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.action.title(), c.title);
        EXPECT_EQ(c.action.isComplete(), c.complete);
    }
    // Absent and empty names must stay unequal, as they lead to different titles and different
    // JSON.
    EXPECT_NE((ZoneAction{ActionKind::openApp, {}, "", {}}), (ZoneAction{ActionKind::openApp, {}, {}, {}}));
}

TEST(ZoneAction, DefaultsForEachGrid) {
    using enum ActionKind;
    // Assigns the kinds to zones by position, with zoneLabel(0) for the first, and leaves every
    // other field of the action unset.
    auto map = [](const std::vector<ActionKind>& kinds) {
        ActionMap out;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            out[zoneLabel(static_cast<std::int64_t>(i))] = ZoneAction{kinds[i]};
        return out;
    };
    struct Case {
        Grid grid;
        ActionMap expected;
    };
    // Only 3 by 3, 2 by 3 and 2 by 2 have a preset here. The other sizes get a "none" action for
    // each zone, 16 for 4 by 4, and a grid with a zero side gives an empty map. {2, 3} and {3, 2}
    // both have six zones but differ, so the order of the two numbers matters.
    const std::vector<Case> cases{
        {{3, 3},
         map({desktopLeft, newNote, desktopRight, previousTrack, playPause, nextTrack, openApp, none, privacyGuard})},
        {{2, 3}, map({desktopLeft, newNote, desktopRight, previousTrack, playPause, privacyGuard})},
        {{2, 2}, map({desktopLeft, desktopRight, playPause, privacyGuard})},
        {{4, 4}, map(std::vector<ActionKind>(16, none))},
        {{1, 3}, map({none, none, none})},
        {{3, 2}, map(std::vector<ActionKind>(6, none))},
        {{0, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid.title());
        EXPECT_EQ(ZoneAction::defaults(c.grid), c.expected);
    }
    // z6 is index 6 of the 3 by 3 list, openApp. The preset names no app, so the zone stays
    // incomplete until one is chosen.
    EXPECT_FALSE(ZoneAction::defaults(Grid{3, 3})["z6"].isComplete());
}

TEST(ZoneActionJson, WritesOnlyPresentTextsAndRejectsUnknownKinds) {
    EXPECT_EQ(toJson(ZoneAction{}), Json::parse(R"({"kind":"none"})"));
    // The empty app name is written because it is present, while the unset fourth field leaves no
    // key at all.
    EXPECT_EQ(toJson(ZoneAction{ActionKind::openApp, "a.b", "", {}}),
              Json::parse(R"({"kind":"openApp","appBundleID":"a.b","appName":""})"));
    // A null text reads the same as a missing one, but a text of the wrong type, such as the
    // number 5 below, is a DecodeError.
    EXPECT_EQ(zoneActionFromJson(Json::parse(R"({"kind":"mute","appName":null})")), ZoneAction{ActionKind::mute});
    for (const char* bad : {R"({"kind":"lock"})", R"({})", R"({"kind":3})", R"({"kind":"mute","appName":5})"})
        EXPECT_THROW(zoneActionFromJson(Json::parse(bad)), DecodeError) << bad;
}

} // namespace
} // namespace pelmix
