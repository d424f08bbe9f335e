/*
 * Gives profile segments an accessible interface that reports selection and can be pressed. The
 * factory builds the interface around one segment, and the interface then asks that segment for
 * its state on every query instead of keeping a copy. Announcing a change is a separate step for
 * whoever alters the selection.
 */
#include "ui/profiles/SegmentAccessibility.h"

#include "ui/common/Accessibility.h"
#include "ui/profiles/ProfileSwitcher.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace pelmix {
namespace {

class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(ProfileSegment* segment)
        : QAccessibleWidget(segment, QAccessible::Button), segment_(segment) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = segment_->isActive();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        // A press on a disabled segment never reaches click(); it goes to the base class, as does
        // any other action name.
        if (name == pressAction() && segment_->isEnabled())
            segment_->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    ProfileSegment* segment_;
};

QAccessibleInterface* segmentAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("pelmix::ProfileSegment"))
        if (auto* segment = qobject_cast<ProfileSegment*>(object))
            return new SegmentAccessible(segment);
    return nullptr;
}

} // namespace

void announceSelection(QWidget& segment) {
    // In a state change event the flags name which states changed, not their new values, so
    // selected is set here for a deselected segment too.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(&segment, changed);
    QAccessible::updateAccessibility(&event);
}

void installSegmentAccessibility() {
    installAccessibleFactory(segmentAccessible);
}

} // namespace pelmix
