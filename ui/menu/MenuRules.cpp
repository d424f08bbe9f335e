/*
 * Turns the state that the panel and the tray icon read into what they show, with no state kept
 * between calls. The icon, status and notice functions are ordered chains of early returns, so the
 * order of the tests is the priority and moving one changes which state hides another. Sensor
 * errors pass one shared test, so the status line and the notice agree on when there is one. The
 * command rows also supply the tray's own menu, and the notice only carries its action for the
 * caller to run.
 */
#include "ui/menu/MenuRules.h"

#include "actions/Permissions.h"
#include "ui/common/Colors.h"
#include "ui/common/Percent.h"
#include "ui/common/Text.h"

namespace pelmix {

std::string menuBarSymbol(const LabelFacts& facts) {
    if (facts.guardActive)
        return "eye.slash.fill";
    if (facts.calibrating)
        return "scope";
    // The flash counts only while enabled: a tap flag left set during a pause still gives the
    // paused symbol.
    if (facts.enabled && facts.tapFlash)
        return "hand.tap.fill";
    if (facts.enabled)
        return "hand.tap";
    return "hand.raised.slash";
}

namespace {

bool hasError(const PanelFacts& facts) {
    // An error that is present but empty counts as none, so no notice appears without text.
    return facts.sensorError && !facts.sensorError->empty();
}

} // namespace

QString statusLine(const PanelFacts& facts) {
    if (hasError(facts))
        return "Motion sensor unavailable";
    // Tested before the guard and pause states, so those show only once reports arrive: 49.9 per
    // second still reads as starting, 50 goes on.
    if (facts.rate < kStartingBelow)
        return "Starting the motion sensor…";
    if (facts.guardActive)
        return "Privacy Guard is on";
    if (facts.calibrating)
        return "Calibrating";
    if (!facts.enabled)
        return "Paused";
    if (facts.training)
        return "Learning your taps…";
    if (!facts.trained)
        return "Not calibrated yet";
    QString text = "Listening on " + qtext(facts.grid.title());
    // The accuracy part is added only when there is a figure and percent() gives a number for it;
    // otherwise the line ends after the grid's title.
    if (const auto shown = facts.accuracy ? percent(*facts.accuracy) : std::nullopt)
        text += QStringLiteral(" · %1% accurate").arg(*shown);
    return text;
}

std::optional<Notice> noticeFor(const PanelFacts& facts, const NoticeActions& actions) {
    if (hasError(facts))
        return Notice{Notice::Kind::sensorError, "exclamationmark.triangle.fill", qtext(*facts.sensorError),
                      std::nullopt, nullptr};
    // Must come before the general Accessibility case, which would otherwise catch this one and
    // offer the button.
    if (!facts.accessibility && !facts.accessibilityNeed.empty())
        return Notice{Notice::Kind::accessibility, "hand.raised.fill", qtext(facts.accessibilityNeed), std::nullopt,
                      nullptr};
    if (!facts.accessibility)
        return Notice{Notice::Kind::accessibility, "hand.raised.fill",
                      "Allow Accessibility to switch desktops and control music.", QStringLiteral("Allow…"),
                      actions.allowAccessibility};
    if (facts.updateVersion)
        return Notice{Notice::Kind::update, "arrow.down.circle.fill",
                      "Pelmix " + qtext(*facts.updateVersion) + " is available.", QStringLiteral("Update…"),
                      actions.showUpdate};
    return std::nullopt;
}

QString firstRunText(bool hasProfiles, const std::optional<std::string>& activeName) {
    if (hasProfiles)
        return "Calibrate “" + qtext(activeName.value_or("")) +
               "” on this surface: tap each highlighted zone a few times. About two minutes.";
    return "Tap each highlighted zone a few times so Pelmix learns your screen. About two minutes.";
}

std::vector<CommandRow> commandRows(bool trained) {
    using C = CommandRow::Command;
    std::vector<CommandRow> rows;
    // The fields follow CommandRow's order: command, title, symbol, shortcut text, keys, tooltip.
    // Rows appear in the order they are added here.
    rows.push_back({C::privacyGuard, "Privacy Guard", "eye.slash", std::nullopt, std::nullopt,
                    "Mute every microphone, turn your meeting camera off and hide the screen"});
    if (trained)
        rows.push_back({C::calibrate, "Calibrate Again…", "scope", std::nullopt, std::nullopt, {}});
    // The shown text and the key sequence are separate values, so a changed shortcut needs both
    // edited.
    rows.push_back(
        {C::settings, "Settings…", "gearshape", QStringLiteral("Ctrl+,"), QKeySequence(Qt::CTRL | Qt::Key_Comma), {}});
    rows.push_back({C::quit, "Quit Pelmix", "power", QStringLiteral("Ctrl+Q"), QKeySequence(Qt::CTRL | Qt::Key_Q), {}});
    return rows;
}

RowColors rowColors(bool hover, const QPalette& palette) {
    if (hover)
        return {accentColor(palette), Qt::white, Qt::white, withOpacity(Qt::white, 0.85)};
    return {Qt::transparent, primaryColor(palette), secondaryColor(palette), secondaryColor(palette)};
}

} // namespace pelmix
