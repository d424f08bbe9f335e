/*
 * Derives fonts by copying a base font and replacing its pixel size and weight, so the family
 * carries over. Styles add their step to the base's size, while sizedFont takes the size it is
 * given.
 */
#include "ui/common/TextStyles.h"

#include <QApplication>
#include <QFontInfo>

#include <algorithm>

namespace pelmix {

int textStyleStep(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 13;
    case TextStyle::title:
        return 9;
    case TextStyle::title2:
        return 4;
    case TextStyle::title3:
        return 2;
    case TextStyle::headline:
    case TextStyle::body:
        return 0;
    case TextStyle::callout:
        return -1;
    case TextStyle::subheadline:
        return -2;
    case TextStyle::footnote:
    case TextStyle::caption:
        return -3;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

QFont styledFont(TextStyle style, QFont::Weight weight, const QFont& base) {
    QFont font = base;
    // QFontInfo gives pixels even for a base set in points, where QFont::pixelSize() is -1.
    const int body = QFontInfo(base).pixelSize();
    // A body of 13 gives 26 for largeTitle and 10 for caption; a body of 8 would give caption 5,
    // which is raised to 6.
    font.setPixelSize(std::max(6, body + textStyleStep(style)));
    font.setWeight(style == TextStyle::headline ? std::max(weight, QFont::Bold) : weight);
    return font;
}

QFont styledFont(TextStyle style, QFont::Weight weight) {
    return styledFont(style, weight, QApplication::font());
}

QFont sizedFont(double pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Rounds to the nearest pixel, so 12.5 becomes 13; Qt requires a size above 0.
    font.setPixelSize(std::max(1, static_cast<int>(pixels + 0.5)));
    font.setWeight(weight);
    return font;
}

} // namespace pelmix
