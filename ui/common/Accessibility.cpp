/*
 * Lets assistive technologies read parts that a widget paints itself, as child elements. The group
 * makes an element for a position when it is first needed, registers it with Qt and keeps only the
 * id. The element stores no copy of its part: it asks the group's part() at every query, so name,
 * rectangle and state follow what the widget paints now. Hit testing goes through child() and so
 * makes elements as it walks. The factory installer at the end is independent of the rest.
 */
#include "ui/common/Accessibility.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pelmix {
namespace {

// Stands for a position, not for a particular part: if the parts change order, the element at
// index 1 reads whatever part is at 1 afterwards, and it turns invalid when part() gives none
// there.
class PartAccessible final : public QAccessibleInterface {
public:
    PartAccessible(const PaintedPartsAccessible* group, QWidget* widget, int index, QAccessible::Role role)
        : group_(group), widget_(widget), index_(index), role_(role) {}

    bool isValid() const override { return current().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(widget_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto now = current();
        return t == QAccessible::Name && now ? now->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto now = current();
        if (!now)
            return {};
        // Rounds outwards to whole pixels so that no painted edge is left out: a part from x 10.4
        // to 15.6 becomes 10 to 16, 6 wide.
        const QRect box = now->rect.toAlignedRect();
        // The widget needs no null check here, since current() gives a part only while the widget
        // exists.
        return QRect(widget_->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return role_; }
    QAccessible::State state() const override {
        const auto now = current();
        return now ? now->state : QAccessible::State();
    }

private:
    // The group deletes its parts before it goes; the widget can go first.
    std::optional<PaintedPart> current() const { return widget_ ? group_->part(index_) : std::nullopt; }

    const PaintedPartsAccessible* group_;
    QPointer<QWidget> widget_;
    int index_;
    QAccessible::Role role_;
};

} // namespace

PaintedPartsAccessible::PaintedPartsAccessible(QWidget* widget, QAccessible::Role role, QAccessible::Role partRole)
    : QAccessibleWidget(widget, role), partRole_(partRole) {}

PaintedPartsAccessible::~PaintedPartsAccessible() {
    // Each element holds a plain pointer to this group, so none may stay registered after it.
    for (QAccessible::Id id : ids_)
        QAccessible::deleteAccessibleInterface(id);
}

int PaintedPartsAccessible::childCount() const { return partCount(); }

QAccessibleInterface* PaintedPartsAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // Fills the list in order so that ids_[i] is the element of position i: asking for child 2
    // first makes 0, 1 and 2. Elements stay when the count shrinks and serve again when it grows.
    while (int(ids_.size()) <= index)
        ids_.push_back(
            QAccessible::registerAccessibleInterface(new PartAccessible(this, widget(), int(ids_.size()), partRole_)));
    return QAccessible::accessibleInterface(ids_[std::size_t(index)]);
}

int PaintedPartsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Searches only elements already made, and skips those past the present count, which stay
    // registered but are no longer children.
    for (int i = 0; i < int(ids_.size()) && i < childCount(); ++i)
        if (QAccessible::accessibleInterface(ids_[std::size_t(i)]) == child)
            return i;
    return -1;
}

QAccessibleInterface* PaintedPartsAccessible::childAt(int x, int y) const {
    for (int i = 0; i < childCount(); ++i)
        if (QAccessibleInterface* part = child(i); part->rect().contains(x, y))
            return part;
    return nullptr;
}

void installAccessibleFactory(QAccessible::InterfaceFactory factory) {
    // The list outlasts the call, which is how a repeated factory is recognised by its function
    // pointer.
    static std::vector<QAccessible::InterfaceFactory> installed;
    if (std::find(installed.begin(), installed.end(), factory) != installed.end())
        return;
    installed.push_back(factory);
    QAccessible::installFactory(factory);
}

} // namespace pelmix
