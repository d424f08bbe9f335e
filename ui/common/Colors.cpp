/*
 * Maps colour names and action tints to fixed values for dark or light surfaces, reads role
 * colours from the palette, and measures contrast with the WCAG formula. isDark() yields the flag
 * that the lookups take, while the role functions work from the palette alone.
 * fillUnderWhiteText() repeats the contrast measurement until its limit is met.
 */
#include "ui/common/Colors.h"

#include <algorithm>
#include <cmath>

namespace pelmix {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor namedColor(NamedColor color, bool dark) {
    // The familiar system hues; the dark variants are lighter so they keep their contrast on dark surfaces.
    switch (color) {
    case NamedColor::red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case NamedColor::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case NamedColor::yellow:
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case NamedColor::green:
        return dark ? QColor(50, 215, 75) : QColor(40, 205, 65);
    case NamedColor::teal:
        return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    case NamedColor::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case NamedColor::indigo:
        return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
    case NamedColor::purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case NamedColor::pink:
        return dark ? QColor(255, 55, 95) : QColor(255, 45, 85);
    case NamedColor::gray:
        return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return QColor(Qt::gray);
}

QColor tintColor(Tint tint, bool dark) {
    switch (tint) {
    case Tint::tertiaryLabel:
        return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64);
    case Tint::blue:
        return namedColor(NamedColor::blue, dark);
    case Tint::yellow:
        return namedColor(NamedColor::yellow, dark);
    case Tint::pink:
        return namedColor(NamedColor::pink, dark);
    case Tint::orange:
        return namedColor(NamedColor::orange, dark);
    case Tint::teal:
        return namedColor(NamedColor::teal, dark);
    case Tint::purple:
        return namedColor(NamedColor::purple, dark);
    case Tint::indigo:
        return namedColor(NamedColor::indigo, dark);
    }
    // A tint without a case of its own becomes the named grey.
    return namedColor(NamedColor::gray, dark);
}

QColor accentColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor primaryColor(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryColor(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.55);
}

namespace {

double luminance(const QColor& color) {
    // Undoes the sRGB transfer curve, since the weights below apply to linear light: a channel of
    // 0.5 counts as about 0.214. Near black the curve is a straight line.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Ordering the two makes the result the same whichever colour comes first, and the 0.05 keeps
    // the divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor fillUnderWhiteText(const QColor& fill) {
    // HSL lets the loop change lightness alone. White starts at a ratio of 1 and steps from
    // lightness 255 down to 118, where the ratio is about 4.54.
    QColor out = fill.toHsl();
    // Lightness steps of 1/255 keep the hue and saturation; black always passes.
    while (contrastRatio(out, Qt::white) < 4.5 && out.lightness() > 0)
        out.setHsl(out.hslHue(), out.hslSaturation(), out.lightness() - 1, out.alpha());
    return out.toRgb();
}

QColor withOpacity(QColor color, double opacity) {
    // The clamp would let NaN through. Infinity is caught here as well and so gives a fully
    // transparent colour, not an opaque one.
    if (!std::isfinite(opacity))
        opacity = 0;
    // Scales the alpha the colour already has: 0.5 at opacity 0.4 becomes 0.2.
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return color;
}

} // namespace pelmix
