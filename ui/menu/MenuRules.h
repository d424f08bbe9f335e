// The menu panel's and the tray icon's decisions as plain functions of what they read: which symbol the icon
// shows, the status line, the notice, the first-run text and the command rows.
#pragma once

#include "engine/records/Grid.h"

#include <QColor>
#include <QKeySequence>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct LabelFacts {
    bool guardActive = false;
    bool calibrating = false;
    bool enabled = true;
    bool tapFlash = false;
};

// "eye.slash.fill" with Privacy Guard on, "scope" while calibrating, "hand.tap.fill" in the flash after a tap
// and "hand.tap" while enabled, "hand.raised.slash" while paused.
std::string menuBarSymbol(const LabelFacts& facts);

struct PanelFacts {
    std::optional<std::string> sensorError;
    double rate = 0; // gyroscope reports per second
    bool accessibility = true;
    std::string accessibilityNeed; // what trust needs in this session (Permissions::accessibilityNeed())
    bool guardActive = false;
    bool calibrating = false;
    bool enabled = true;
    bool training = false;
    bool trained = false;
    Grid grid;
    std::optional<double> accuracy;           // full-grid accuracy of the classifier in use, 0…1
    std::optional<std::string> updateVersion; // the release on offer while the updater's state is available
};

// Below this measured rate the sensor counts as not started yet (the rate itself passes).
inline constexpr double kStartingBelow = 50;

QString statusLine(const PanelFacts& facts);

// The notice under the header. Its button shows only with both a title and an action.
struct Notice {
    enum class Kind { sensorError, accessibility, update };
    Kind kind;
    std::string symbol;
    QString text;
    std::optional<QString> button;
    std::function<void()> action;
};

struct NoticeActions {
    std::function<void()> allowAccessibility; // the system prompt, then the Accessibility settings
    std::function<void()> showUpdate;         // close the panel, then the update window
};

// The first notice that applies (sensor error, missing Accessibility, an update on offer), or none. Where the session
// says what trust needs, the Accessibility notice says that and has no button: no prompt of the desktop would help.
std::optional<Notice> noticeFor(const PanelFacts& facts, const NoticeActions& actions = {});

// The first-run card's text; with profiles it names the active profile (none: an empty name).
QString firstRunText(bool hasProfiles, const std::optional<std::string>& activeName);

struct CommandRow {
    enum class Command { privacyGuard, calibrate, settings, quit };
    Command command;
    QString title;
    std::string symbol;
    std::optional<QString> shortcutText; // what the row shows at its right
    std::optional<QKeySequence> keys;    // the key equivalent, acting while the panel is open
    QString tooltip;
};

// "Privacy Guard", "Calibrate Again…" (only with a trained recogniser), "Settings…" (Ctrl+,), "Quit Pelmix"
// (Ctrl+Q).
std::vector<CommandRow> commandRows(bool trained);

struct RowColors {
    QColor background, title, symbol, shortcut;
    bool operator==(const RowColors&) const = default;
};
// The accent background with white text under the pointer; clear with primary and secondary text otherwise.
RowColors rowColors(bool hover, const QPalette& palette);

} // namespace pelmix
