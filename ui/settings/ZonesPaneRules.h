// What the zones pane shows and does, as plain functions of the model's values, so each rule can be checked in a
// table without a window.
#pragma once

#include "engine/records/Grid.h"
#include "engine/records/ZoneAction.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmix {

// The editor of the selected zone.
struct ZoneEditorRows {
    QString header;           // "Zone 1" for zone 0
    bool appRow = false;      // Open App: the chosen application and "Choose…"
    bool shortcutRow = false; // Run Shortcut: the chosen Shortcut and "Choose…"
    bool appGlyph = false;    // the application's icon before its name
    QString choice;           // the application's or Shortcut's name, or "None chosen"
    bool choiceMade = false;  // primary colour when made, secondary for "None chosen"
    QString detail;           // the kind's one-line description, beside "Try It"
    bool tryEnabled = false;
    bool accessibilityNote = false;
    bool privacyGuardSection = false;
    bool operator==(const ZoneEditorRows&) const = default;
};
// `postsKeys`: whether the action posts keys in this session (the note about Accessibility is only for those).
ZoneEditorRows zoneEditorRows(std::int64_t selected, const ZoneAction& action, bool accessibilityGranted,
                              bool postsKeys = true);

enum class PickerSheetKind { none, app, shortcut };
// The sheet that choosing `kind` in the "Action" pop-up opens instead of storing it; none: store the kind.
PickerSheetKind sheetForChosenKind(ActionKind kind);

// The layout a "Grid" segment asks to switch to, or none when it is the current one.
std::optional<Grid> pendingGridFor(const Grid& chosen, const Grid& current);

struct GridAlertText {
    QString title;
    QString message;
    bool operator==(const GridAlertText&) const = default;
};
GridAlertText gridAlertText(const Grid& pending, const Grid& current, std::int64_t zoneTapCount);

// A remembered focus request carried out: the zone to select and the sheet to open. None when there is no request
// or its zone is outside `grid`; then the request stays remembered.
struct FocusHandOff {
    std::int64_t zone = 0;
    PickerSheetKind sheet = PickerSheetKind::none;
    bool operator==(const FocusHandOff&) const = default;
};
std::optional<FocusHandOff> focusHandOff(std::optional<std::int64_t> zone, std::optional<ActionKind> choice,
                                         const Grid& grid, const std::function<ActionKind(std::int64_t)>& kindOf);

} // namespace pelmix
