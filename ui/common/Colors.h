// The named system colours and the colours of the palette, for dark and light surfaces.
#pragma once

#include "engine/records/ZoneAction.h"

#include <QColor>
#include <QPalette>

namespace pelmix {

enum class NamedColor { red, orange, yellow, green, teal, blue, indigo, purple, pink, gray };

// A surface is dark when its window colour is darker than middle grey.
bool isDark(const QPalette& palette);

// The named colour as it reads on a dark or a light surface.
QColor namedColor(NamedColor color, bool dark);
// An action kind's tint; the tertiary label colour is the text colour at a quarter opacity.
QColor tintColor(Tint tint, bool dark);

// The palette's roles: accent = Highlight, primary = WindowText, secondary = WindowText at 55 %.
QColor accentColor(const QPalette& palette);
QColor primaryColor(const QPalette& palette);
QColor secondaryColor(const QPalette& palette);

// The contrast ratio of two opaque colours by their relative luminance: 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `fill` darkened just enough that white text on it reads at 4.5:1 or more; a fill that already does is kept.
QColor fillUnderWhiteText(const QColor& fill);

// `color` with its alpha multiplied by `opacity` (clamped to 0…1).
QColor withOpacity(QColor color, double opacity);

} // namespace pelmix
