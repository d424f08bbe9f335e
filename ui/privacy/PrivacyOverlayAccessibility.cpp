/*
 * Describes the painted overlay text to assistive technologies, which cannot read it from the
 * pixels. The factory wraps an overlay view when asked about one, and the wrapper fetches the
 * view's lines afresh on each query, so no copy here can fall behind the view.
 */
#include "ui/privacy/PrivacyOverlayAccessibility.h"

#include "ui/common/Accessibility.h"
#include "ui/privacy/PrivacyOverlayView.h"

#include <optional>

namespace pelmix {
namespace {

class OverlayAccessible final : public PaintedPartsAccessible {
public:
    explicit OverlayAccessible(PrivacyOverlayView* view)
        : PaintedPartsAccessible(view, QAccessible::Grouping, QAccessible::StaticText), view_(view) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QString::fromUtf8(PrivacyOverlayView::kTitle)
                                      : PaintedPartsAccessible::text(t);
    }
    int partCount() const override { return int(view_->accessibleLines().size()); }
    std::optional<PaintedPart> part(int index) const override {
        const auto lines = view_->accessibleLines();
        // The list can shrink between two queries: it has four lines with a start time and three
        // without, so index 3 may have become invalid.
        if (index < 0 || index >= int(lines.size()))
            return std::nullopt;
        const auto& line = lines[std::size_t(index)];
        PaintedPart part{.name = QString::fromStdString(line.text), .rect = line.rect};
        part.state.readOnly = true;
        return part;
    }

private:
    PrivacyOverlayView* view_;
};

QAccessibleInterface* overlayAccessible(const QString&, QObject* object) {
    // The view has no meta-object of its own, so its class name reads as QWidget.
    if (auto* view = dynamic_cast<PrivacyOverlayView*>(object))
        return new OverlayAccessible(view);
    // Null leaves the object to other factories.
    return nullptr;
}

} // namespace

void installPrivacyOverlayAccessibility() {
    installAccessibleFactory(overlayAccessible);
}

} // namespace pelmix
