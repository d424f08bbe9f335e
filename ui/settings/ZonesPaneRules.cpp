/*
 * Decides what the zones pane shows and which dialog comes next, as plain functions from values to
 * values, so the pane only has to apply the answers. They keep no state between calls, and they
 * learn about the model only from what the caller passes in, such as the function that looks up a
 * zone's kind.
 */
#include "ui/settings/ZonesPaneRules.h"
#include "engine/records/Names.h"

namespace pelmix {

ZoneEditorRows zoneEditorRows(std::int64_t selected, const ZoneAction& action, bool accessibilityGranted,
                              bool postsKeys) {
    ZoneEditorRows rows;
    // Zones count from 0 in the code and from 1 on screen: zone 0 is shown as "Zone 1".
    rows.header = QString("Zone %1").arg(selected + 1);
    rows.appRow = action.kind == ActionKind::openApp;
    rows.shortcutRow = action.kind == ActionKind::runShortcut;
    if (rows.appRow) {
        // The glyph depends on the bundle ID and the text on the name, so an action with just a
        // name shows the name without a glyph.
        rows.appGlyph = action.appBundleID.has_value();
        rows.choiceMade = action.appName.has_value();
        rows.choice = rows.choiceMade ? QString::fromStdString(loggedName(*action.appName)) : QString("None chosen");
    } else if (rows.shortcutRow) {
        rows.choiceMade = action.shortcutName.has_value();
        rows.choice =
            rows.choiceMade ? QString::fromStdString(loggedName(*action.shortcutName)) : QString("None chosen");
    }
    rows.detail = QString::fromUtf8(detail(action.kind));
    rows.tryEnabled = action.kind != ActionKind::none && action.isComplete();
    // All three must hold, so the note goes away as soon as the permission is granted.
    rows.accessibilityNote = needsAccessibility(action.kind) && postsKeys && !accessibilityGranted;
    rows.privacyGuardSection = action.kind == ActionKind::privacyGuard;
    return rows;
}

PickerSheetKind sheetForChosenKind(ActionKind kind) {
    switch (kind) {
    case ActionKind::openApp:
        return PickerSheetKind::app;
    case ActionKind::runShortcut:
        return PickerSheetKind::shortcut;
    default:
        return PickerSheetKind::none;
    }
}

std::optional<Grid> pendingGridFor(const Grid& chosen, const Grid& current) {
    if (chosen == current)
        return std::nullopt;
    return chosen;
}

GridAlertText gridAlertText(const Grid& pending, const Grid& current, std::int64_t zoneTapCount) {
    // The title names the new layout and the message the current one, whose taps are replaced.
    // Each arg fills the lowest marker left: a count of 240 takes %1, then the current title takes
    // %2.
    return {
        QString("Switch to %1?").arg(QString::fromStdString(pending.title())),
        QString("The %1 taps recorded for %2 will be replaced. Your bump examples are kept.")
            .arg(zoneTapCount)
            .arg(QString::fromStdString(current.title())),
    };
}

std::optional<FocusHandOff> focusHandOff(std::optional<std::int64_t> zone, std::optional<ActionKind> choice,
                                         const Grid& grid, const std::function<ActionKind(std::int64_t)>& kindOf) {
    // The zone asked for may not exist in this grid: with 6 zones, a request for 7 gives no
    // hand-off.
    if (!zone || *zone < 0 || *zone >= grid.count())
        return std::nullopt;
    const ActionKind wanted = choice.value_or(ActionKind::openApp);
    FocusHandOff out{*zone, PickerSheetKind::none};
    // A zone that already has the wanted kind is selected without a sheet. Asking for runShortcut
    // on a zone of kind none gives the Shortcut sheet.
    if (kindOf(*zone) != wanted)
        out.sheet = wanted == ActionKind::runShortcut ? PickerSheetKind::shortcut : PickerSheetKind::app;
    return out;
}

} // namespace pelmix
