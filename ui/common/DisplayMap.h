// A small picture of the laptop's screen cut into the zone grid. Each zone shows its action's glyph and, when
// there is room, its title; or, given a reliability map, the share of its taps that were recognised, on a
// traffic-light colour. It takes values and callbacks only, so every window can use it.
#pragma once

#include "engine/records/Grid.h"
#include "engine/records/ZoneAction.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/AppIcons.h"
#include "ui/common/ReduceMotion.h"
#include "ui/common/Ripple.h"
#include "ui/common/TextStyles.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace pelmix {

enum class MapStyle { compact, regular, large };

struct MapMetrics {
    double cornerRadius;
    double glyphSize;
    double spacing;                   // between the glyph (or percentage) and the title
    std::optional<double> numberSize; // the zone number in the corner; none on compact
    double numberInset;
    TextStyle percentStyle;
    std::optional<TextStyle> titleStyle; // none: titles never shown
    bool notch;
};
MapMetrics mapMetrics(MapStyle style);

// Titles need a cell wider than 84 and taller than 54, and a style that shows them.
bool showsTitle(MapStyle style, QSizeF cell);

// What fills a cell, before the colour is resolved for the surface.
enum class FillColor { clear, white, tint, orange, red, gray };
struct CellFill {
    FillColor color;
    double opacity;
    bool operator==(const CellFill&) const = default;
};
// With a reliability map the colour follows the zone's band (≥ 0.9 the action's tint, ≥ 0.75 orange, else red,
// gray without an entry) at 0.32 whatever the pointer and selection do. Without one a zone that does nothing is
// clear, faintly white under the pointer; any other zone is tinted, most when selected, then when hovered.
CellFill cellFill(ActionKind kind, bool hovered, bool selected, bool hasReliability, std::optional<double> r);

// The reliability of zone `i` as the map uses it: none for a missing or non-finite entry, else clamped to 0…1.
std::optional<double> reliabilityOf(const std::optional<std::map<int, double>>& reliability, int i);

// The largest rectangle of width/height `aspect` inside `available`, centred.
QRectF fittedMapRect(const QRectF& available, double aspect);
// Zone `i`'s cell in a map of `size`; empty for a zone outside the grid.
QRectF zoneCell(const Grid& grid, int i, QSizeF size);
// The zone under `point` (map coordinates); none outside the map or the grid.
std::optional<int> zoneAt(const Grid& grid, QSizeF size, QPointF point);

// "Zone 3: Play / Pause" and "Zone 3, Play / Pause".
QString zoneTooltip(int i, const ZoneAction& action);
QString zoneAccessibleName(int i, const ZoneAction& action);

class DisplayMap : public QWidget {
    Q_OBJECT

public:
    using ActionFor = std::function<ZoneAction(int)>;
    struct RippleMark {
        int zone = 0;
        std::int64_t id = 0;
        bool operator==(const RippleMark&) const = default;
    };
    using OnSelect = std::function<void(int)>;
    // Fills the secondary-click menu of a zone; a menu left empty is not shown.
    using ContextMenu = std::function<void(QMenu&, int)>;

    DisplayMap(AnimationClock& clock, Grid grid, ActionFor action, MapStyle style = MapStyle::regular,
               QWidget* parent = nullptr);
    ~DisplayMap() override;

    const Grid& grid() const { return grid_; }
    void setGrid(const Grid& grid);
    void setActionFor(ActionFor action);
    MapStyle style() const { return style_; }
    void setStyle(MapStyle style);
    std::optional<int> selected() const { return selected_; }
    void setSelected(std::optional<int> zone);
    // A mark with a new id plays the ripple on its zone once.
    void setRipple(std::optional<RippleMark> ripple);
    void setReliability(std::optional<std::map<int, double>> reliability);
    void setOnSelect(OnSelect onSelect) { onSelect_ = std::move(onSelect); }
    void setContextMenu(ContextMenu contextMenu) { contextMenu_ = std::move(contextMenu); }
    // The width/height ratio the map keeps; the built-in screen's by default.
    void setAspectSource(std::function<double()> aspect);
    void setReduceMotion(ReduceMotion reduceMotion) { reduceMotion_ = std::move(reduceMotion); }
    void setAppIcons(AppIcons& icons) { icons_ = &icons; }

    std::optional<int> hovered() const { return hovered_; }
    // The map's rectangle inside the widget, and a zone's cell in widget coordinates.
    QRectF mapRect() const;
    QRectF cellRect(int zone) const;
    ZoneAction actionFor(int zone) const;
    double rippleProgress() const { return ripplePlayer_.progress(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Pointer tracking, in the order the cells report it: leaving a cell clears the hover only if it is still
    // that cell's, so a late exit never clears the cell just entered.
    void pointerEntered(int zone);
    void pointerLeft(int zone);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct CellMotion;
    void resetMotion();
    void paintCell(QPainter& painter, int i, const QRectF& cell, bool dark);
    bool animating() const;

    AnimationClock& clock_;
    Grid grid_;
    ActionFor action_;
    MapStyle style_;
    std::optional<int> selected_;
    std::optional<RippleMark> ripple_;
    std::optional<std::map<int, double>> reliability_;
    OnSelect onSelect_;
    ContextMenu contextMenu_;
    std::function<double()> aspect_;
    ReduceMotion reduceMotion_ = systemReduceMotion();
    bool rippleReduced_ = false; // read when the ripple last started
    AppIcons* icons_;
    std::optional<int> hovered_;
    std::vector<CellMotion> motion_;
    RipplePlayer ripplePlayer_;
};

} // namespace pelmix
