/*
 * Marks a widget with a dynamic property, which an accessibility factory looks for to give that
 * widget an interface reporting it invisible, unfocusable and without text.
 */
#include "ui/common/HiddenAccessibility.h"

#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace pelmix {
namespace {

constexpr const char* kHidden = "pelmixHiddenFromAccessibility";

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        // Starts from the widget's real state, so the other flags stay true to it.
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* hiddenAccessible(const QString&, QObject* object) {
    // The widget check makes the cast below valid; for unmarked objects the factory declines with
    // null.
    if (object && object->isWidgetType() && object->property(kHidden).toBool())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void hideFromAccessibility(QWidget& widget) {
    installAccessibleFactory(hiddenAccessible);
    widget.setProperty(kHidden, true);
}

} // namespace pelmix
