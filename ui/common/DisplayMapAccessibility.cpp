/*
 * Presents the painted zones of a DisplayMap as separate buttons. Names, rectangles and selection
 * are read from the widget at each request, so no copy has to be kept in step with it.
 */
#include "ui/common/DisplayMapAccessibility.h"

#include "ui/common/Accessibility.h"
#include "ui/common/DisplayMap.h"

#include <optional>

namespace pelmix {
namespace {

class MapAccessible final : public PaintedPartsAccessible {
public:
    explicit MapAccessible(DisplayMap* map)
        : PaintedPartsAccessible(map, QAccessible::Grouping, QAccessible::Button), map_(map) {}

    int partCount() const override {
        const Grid& g = map_->grid();
        // The same bounds as the widget's own zone count, so there is one button for each cell
        // drawn.
        const bool drawable = g.rows >= 1 && g.cols >= 1 && g.rows <= Grid::kMaxSide && g.cols <= Grid::kMaxSide;
        return drawable ? int(g.count()) : 0;
    }
    std::optional<PaintedPart> part(int zone) const override {
        if (zone < 0 || zone >= partCount())
            return std::nullopt;
        PaintedPart part{.name = zoneAccessibleName(zone, map_->actionFor(zone)), .rect = map_->cellRect(zone)};
        part.state.selectable = true;
        part.state.selected = map_->selected() == zone;
        return part;
    }
    // Takes screen coordinates and uses the hit test of the mouse handlers; a point beside the map
    // has no child.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = map_->mapFromGlobal(QPoint(x, y));
        const QRectF map = map_->mapRect();
        const auto zone = zoneAt(map_->grid(), map.size(), QPointF(local) - map.topLeft());
        return zone ? child(*zone) : nullptr;
    }

private:
    DisplayMap* map_;
};

// Returning null for other classes lets Qt ask the next factory.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("pelmix::DisplayMap"))
        if (auto* map = qobject_cast<DisplayMap*>(object))
            return new MapAccessible(map);
    return nullptr;
}

} // namespace

void installDisplayMapAccessibility() {
    installAccessibleFactory(factory);
}

} // namespace pelmix
