// Which screen is the laptop's own display, and its shape. Read afresh on every call, so a display that is
// connected or disconnected is seen at once.
#pragma once

#include <QString>

#include <optional>
#include <vector>

class QScreen;
class QSizeF;

namespace pelmix {

// The ratio used when there is no screen at all.
inline constexpr double kFallbackAspect = 1.54;

// A laptop's panel is wired to an embedded connector; X RandR names its output after it (eDP-1, LVDS1, DSI-1).
bool isBuiltInOutput(const QString& outputName);

// The first screen whose output is built in; else the primary screen; else none.
std::optional<std::size_t> builtInIndex(const std::vector<QString>& outputNames, std::optional<std::size_t> primary);

// Width over height of a screen's full frame (a height of 1 or less counts as 1); 1.54 without a screen.
double aspectOf(const std::optional<QSizeF>& frame);

// The built-in display, else the primary screen, else null.
QScreen* builtInScreen();
double builtInAspect();

} // namespace pelmix
