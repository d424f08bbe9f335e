// The text styles of every window, in fixed steps above and below the application's body font.
#pragma once

#include <QFont>

namespace pelmix {

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption };

// Pixels the style differs from the body size (headline is the body size, bold).
int textStyleStep(TextStyle style);

// The style at the body font `base` (the application font by default), at `weight`; headline is at least bold.
QFont styledFont(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont styledFont(TextStyle style, QFont::Weight weight, const QFont& base);

// A font of exactly `pixels` device-independent pixels at `weight`, in the application's family.
QFont sizedFont(double pixels, QFont::Weight weight = QFont::Normal);

} // namespace pelmix
