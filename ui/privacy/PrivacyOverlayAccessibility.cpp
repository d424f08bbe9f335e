#include "ui/privacy/PrivacyOverlayAccessibility.h"

#include "ui/privacy/PrivacyOverlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace pelmix {
namespace {

class LineAccessible final : public QAccessibleInterface {
public:
    LineAccessible(PrivacyOverlayView* view, int index) : view_(view), index_(index) {}

    bool isValid() const override { return line().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto current = line();
        return t == QAccessible::Name && current ? QString::fromStdString(current->text) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto current = line();
        if (!current)
            return {};
        const QRect box = current->rect.toAlignedRect();
        return QRect(view_->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    std::optional<PrivacyOverlayView::Line> line() const {
        if (!view_)
            return std::nullopt;
        auto lines = view_->accessibleLines();
        if (index_ >= int(lines.size()))
            return std::nullopt;
        return lines[std::size_t(index_)];
    }

    QPointer<PrivacyOverlayView> view_;
    int index_;
};

class OverlayAccessible final : public QAccessibleWidget {
public:
    explicit OverlayAccessible(PrivacyOverlayView* view)
        : QAccessibleWidget(view, QAccessible::Grouping), view_(view) {}
    ~OverlayAccessible() override {
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QString::fromUtf8(PrivacyOverlayView::kTitle) : QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(view_->accessibleLines().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // One element per position; each reads the view's line at its position when asked.
        while (int(ids_.size()) <= index)
            ids_.push_back(QAccessible::registerAccessibleInterface(new LineAccessible(view_, int(ids_.size()))));
        return QAccessible::accessibleInterface(ids_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < int(ids_.size()) && i < childCount(); ++i)
            if (QAccessible::accessibleInterface(ids_[std::size_t(i)]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* line = child(i); line->rect().contains(x, y))
                return line;
        return nullptr;
    }

private:
    PrivacyOverlayView* view_;
    mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* overlayAccessible(const QString&, QObject* object) {
    // The view has no meta-object of its own, so its class name reads as QWidget.
    if (auto* view = dynamic_cast<PrivacyOverlayView*>(object))
        return new OverlayAccessible(view);
    return nullptr;
}

} // namespace

void installPrivacyOverlayAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(overlayAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace pelmix
