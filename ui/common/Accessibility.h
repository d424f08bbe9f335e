// The design kit's accessibility: the one install of a widget class's accessibility factory, and the group of a
// widget that paints its parts itself (the zone map's zones, the overlay's lines), whose children are elements
// without a widget of their own, one per position, each reading the part at its position whenever it is asked.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace pelmix {

// One painted part as assistive technologies read it.
struct PaintedPart {
    QString name;
    QRectF rect; // in the widget's coordinates
    QAccessible::State state;
};

class PaintedPartsAccessible : public QAccessibleWidget {
public:
    // `role`: the widget's own; `partRole`: every part's.
    PaintedPartsAccessible(QWidget* widget, QAccessible::Role role, QAccessible::Role partRole);
    ~PaintedPartsAccessible() override;
    PaintedPartsAccessible(const PaintedPartsAccessible&) = delete;
    PaintedPartsAccessible& operator=(const PaintedPartsAccessible&) = delete;

    // The parts there are now, and the one at `index` (none outside 0 .. partCount() - 1).
    virtual int partCount() const = 0;
    virtual std::optional<PaintedPart> part(int index) const = 0;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    // The first part whose rectangle holds the point (screen coordinates).
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    const QAccessible::Role partRole_;
    mutable std::vector<QAccessible::Id> ids_;
};

// Installs `factory` once; harmless to call again with it. Main thread only.
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

} // namespace pelmix
