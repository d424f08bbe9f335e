#include "ui/common/Buttons.h"

#include "ui/common/Colors.h"
#include "ui/common/TextStyles.h"

#include <QPushButton>

namespace pelmix {

namespace {

QString css(const QColor& color) {
    return QString("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

} // namespace

// Drawn by a style sheet, since the style's own button shading lightens the palette's button colour.
void makeProminent(QPushButton* button) {
    const QColor fill = fillUnderWhiteText(accentColor(button->palette()));
    button->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; border-radius: 7px; "
                                  "padding: 6px 18px; } QPushButton:pressed { background: %2; } "
                                  "QPushButton:disabled { background: %3; color: rgba(255, 255, 255, 0.6); }")
                              .arg(css(fill), css(fill.darker(115)), css(withOpacity(fill, 0.4))));
    button->setFont(styledFont(TextStyle::body, QFont::Medium));
    button->setMinimumHeight(32);
}

} // namespace pelmix
