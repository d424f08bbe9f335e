#include "ui/common/DisplayMapAccessibility.h"

#include "ui/common/DisplayMap.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace pelmix {
namespace {

class ZoneAccessible final : public QAccessibleInterface {
public:
    ZoneAccessible(DisplayMap* map, int zone) : map_(map), zone_(zone) {}

    bool isValid() const override { return map_ && zone_ < int(map_->grid().count()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return map_ ? map_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(map_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!map_ || t != QAccessible::Name)
            return {};
        return zoneAccessibleName(zone_, map_->actionFor(zone_));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!map_)
            return {};
        const QRect cell = map_->cellRect(zone_).toAlignedRect();
        return QRect(map_->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = map_ && map_->selected() == zone_;
        return s;
    }

private:
    QPointer<DisplayMap> map_;
    int zone_;
};

class MapAccessible final : public QAccessibleWidget {
public:
    explicit MapAccessible(DisplayMap* map) : QAccessibleWidget(map, QAccessible::Grouping), map_(map) {}
    ~MapAccessible() override { drop(); }

    int childCount() const override {
        const Grid& g = map_->grid();
        const bool drawable = g.rows >= 1 && g.cols >= 1 && g.rows <= Grid::kMaxSide && g.cols <= Grid::kMaxSide;
        return drawable ? int(g.count()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        const int count = childCount();
        if (index < 0 || index >= count)
            return nullptr;
        if (int(ids_.size()) != count) {
            drop();
            for (int i = 0; i < count; ++i)
                ids_.push_back(QAccessible::registerAccessibleInterface(new ZoneAccessible(map_, i)));
        }
        return QAccessible::accessibleInterface(ids_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < int(ids_.size()); ++i)
            if (QAccessible::accessibleInterface(ids_[std::size_t(i)]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = map_->mapFromGlobal(QPoint(x, y));
        const QRectF map = map_->mapRect();
        const auto zone = zoneAt(map_->grid(), map.size(), QPointF(local) - map.topLeft());
        return zone ? child(*zone) : nullptr;
    }

private:
    void drop() const {
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }

    DisplayMap* map_;
    mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("pelmix::DisplayMap"))
        if (auto* map = qobject_cast<DisplayMap*>(object))
            return new MapAccessible(map);
    return nullptr;
}

} // namespace

void installDisplayMapAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace pelmix
