#include "ui/common/Buttons.h"

#include "ui/common/Colors.h"
#include "ui/common/TextStyles.h"

#include <QPushButton>
#include <QStyle>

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

int buttonSpacing(const QWidget& widget) {
    QStyle* style = widget.style();
    const int metric = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &widget);
    // A style that answers -1 spaces by the kinds of controls side by side.
    return metric >= 0 ? metric
                       : style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal,
                                              nullptr, &widget);
}

} // namespace pelmix
