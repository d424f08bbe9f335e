/*
 * Draws a screen-shaped picture of the zone grid and turns pointer input into zone numbers.
 * Painting, clicks, menus and tooltips share one geometry: mapRect fits the picture into the
 * widget, zoneCell and zoneAt convert between zone and position inside it, and pointer positions
 * have the map's top-left corner subtracted first. The setters defined here store a value and
 * request a repaint; hover and selection also start springs, kept as one pair per zone in motion_,
 * and the clock's frames repaint the widget while anything moves. motion_ has to match grid_, so
 * resetMotion runs straight after grid_ changes.
 */
#include "ui/common/DisplayMap.h"

#include "ui/common/ActionGlyph.h"
#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/DisplayMapAccessibility.h"
#include "ui/common/Glass.h"
#include "ui/common/Percent.h"
#include "ui/common/Screens.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace pelmix {

MapMetrics mapMetrics(MapStyle style) {
    switch (style) {
    case MapStyle::compact:
        return {8, 13, 4, std::nullopt, 0, TextStyle::headline, std::nullopt, false};
    case MapStyle::regular:
        return {12, 17, 4, 9, 6, TextStyle::headline, TextStyle::caption, false};
    case MapStyle::large:
        return {16, 24, 8, 11, 9, TextStyle::title2, TextStyle::callout, true};
    }
    // Reached only by a value outside the enumerators; the recursion ends at once because regular
    // returns from the switch.
    return mapMetrics(MapStyle::regular);
}

// Both limits are strict: a cell exactly 84 wide shows no title. A true result also promises that
// titleStyle holds a value, which paintCell relies on when it dereferences it.
bool showsTitle(MapStyle style, QSizeF cell) {
    return mapMetrics(style).titleStyle && cell.width() > 84 && cell.height() > 54;
}

// Reliability is tested before the action's kind, so a zone that does nothing still shows its
// band: r = 0.8 gives orange at 0.32. Without reliability, selection is tested before hover, so an
// assigned zone that is both gets 0.26, not 0.2.
CellFill cellFill(ActionKind kind, bool hovered, bool selected, bool hasReliability, std::optional<double> r) {
    if (hasReliability) {
        if (!r)
            return {FillColor::gray, 0.32};
        if (*r >= 0.9)
            return {FillColor::tint, 0.32};
        return {*r >= 0.75 ? FillColor::orange : FillColor::red, 0.32};
    }
    if (kind == ActionKind::none)
        return hovered ? CellFill{FillColor::white, 0.05} : CellFill{FillColor::clear, 0};
    return {FillColor::tint, selected ? 0.26 : hovered ? 0.2 : 0.12};
}

// No map at all and a map without this entry both give none; paintCell tells them apart by asking
// reliability_ itself and passing that on as hasReliability.
std::optional<double> reliabilityOf(const std::optional<std::map<int, double>>& reliability, int i) {
    if (!reliability)
        return std::nullopt;
    const auto it = reliability->find(i);
    if (it == reliability->end() || !std::isfinite(it->second))
        return std::nullopt;
    return std::clamp(it->second, 0.0, 1.0);
}

// Takes the full width first and falls back to the full height when that is too tall. With 400 ×
// 200 available and an aspect of 1.6, the height would be 250, so it becomes 200, the width 320
// and the left edge 40. An aspect that is zero, negative, infinite or NaN gives an empty
// rectangle.
QRectF fittedMapRect(const QRectF& available, double aspect) {
    if (!(aspect > 0) || !std::isfinite(aspect) || available.isEmpty())
        return {};
    double w = available.width(), h = w / aspect;
    if (h > available.height()) {
        h = available.height();
        w = h * aspect;
    }
    return {available.center().x() - w / 2, available.center().y() - h / 2, w, h};
}

namespace {

// Zones a grid has for drawing: none for a grid the store would never hand out (below 1 or above its bound).
int zoneCount(const Grid& grid) {
    const bool drawable =
        grid.rows >= 1 && grid.cols >= 1 && grid.rows <= Grid::kMaxSide && grid.cols <= Grid::kMaxSide;
    return drawable ? static_cast<int>(grid.count()) : 0;
}

} // namespace

// Zones count from 0 along each row, then down: with 3 columns, zone 4 is in column 1 of row 1.
// The range check also keeps a grid with zero columns away from the divisions.
QRectF zoneCell(const Grid& grid, int i, QSizeF size) {
    if (i < 0 || i >= zoneCount(grid))
        return {};
    const double w = size.width() / double(grid.cols), h = size.height() / double(grid.rows);
    return {w * double(i % grid.cols), h * double(i / grid.cols), w, h};
}

// The inverse of zoneCell: in a 300 × 200 map of 3 columns and 2 rows, the point (150, 120) lies
// in column 1, row 1, which is zone 4. The right and bottom edges are outside, and a map of zero
// size holds no point, so the divisions below never see a zero cell.
std::optional<int> zoneAt(const Grid& grid, QSizeF size, QPointF point) {
    if (zoneCount(grid) == 0 || point.x() < 0 || point.y() < 0 || point.x() >= size.width() ||
        point.y() >= size.height())
        return std::nullopt;
    // Rounding in the division can lift a point just short of the far edge to the next whole
    // number, so the column and row are held to the last one.
    const int col = std::min(int(grid.cols) - 1, int(point.x() / (size.width() / double(grid.cols))));
    const int row = std::min(int(grid.rows) - 1, int(point.y() / (size.height() / double(grid.rows))));
    return row * int(grid.cols) + col;
}

// Zones are numbered from 0 in the code and from 1 wherever the user reads or hears them.
QString zoneTooltip(int i, const ZoneAction& action) {
    return QString("Zone %1: %2").arg(i + 1).arg(QString::fromStdString(action.title()));
}

QString zoneAccessibleName(int i, const ZoneAction& action) {
    return QString("Zone %1, %2").arg(i + 1).arg(QString::fromStdString(action.title()));
}

struct DisplayMap::CellMotion {
    explicit CellMotion(AnimationClock& clock) : hover(clock, 0), selection(clock, 0) {}
    AnimatedValue hover;     // 0 … 1, with the feedback spring
    AnimatedValue selection; // 0 … 1, with the state spring
};

DisplayMap::DisplayMap(AnimationClock& clock, Grid grid, ActionFor action, MapStyle style, QWidget* parent)
    : QWidget(parent), clock_(clock), grid_(grid), action_(std::move(action)), style_(style),
      aspect_([] { return builtInAspect(); }), icons_(&systemAppIcons()), ripplePlayer_(clock) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The factory first: naming the widget already asks for its accessible interface, which is then kept.
    installDisplayMapAccessibility();
    setAccessibleName("Zones on your screen");
    resetMotion();
    // Frames repaint only while a spring or the ripple is moving, so an idle map costs no
    // painting. The connection ends with this widget, while the clock is held by reference and has
    // to outlive it.
    connect(&clock_, &AnimationClock::frame, this, [this] {
        if (animating())
            update();
    });
}

// Defined here because destroying motion_ needs the complete CellMotion, which the header only
// declares.
DisplayMap::~DisplayMap() = default;

// Rebuilds the springs for the current grid, with nothing hovered and the ripple at rest. The
// selected zone is set without animation, so it appears selected at once; a selection outside the
// new grid stays stored but matches no cell.
void DisplayMap::resetMotion() {
    motion_.clear();
    const int count = zoneCount(grid_);
    motion_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        motion_.emplace_back(clock_);
        motion_.back().selection.set(selected_ == i ? 1 : 0);
    }
    hovered_.reset();
    ripplePlayer_.rest();
}

bool DisplayMap::animating() const {
    if (ripplePlayer_.isAnimating())
        return true;
    return std::any_of(motion_.begin(), motion_.end(),
                       [](const CellMotion& m) { return m.hover.isAnimating() || m.selection.isAnimating(); });
}

// The springs are rebuilt right after the grid is stored, since paintCell indexes motion_ with the
// zones of grid_ and would read past its end if the new grid were larger.
void DisplayMap::setGrid(const Grid& grid) {
    if (grid_ == grid)
        return;
    grid_ = grid;
    resetMotion();
    updateGeometry();
    update();
}

void DisplayMap::setActionFor(ActionFor action) {
    action_ = std::move(action);
    update();
}

void DisplayMap::setStyle(MapStyle style) {
    if (style_ == style)
        return;
    style_ = style;
    updateGeometry();
    update();
}

// Sends every zone to its target, so the old selection fades out while the new one fades in. None,
// or a zone outside the grid, equals no index and fades them all out.
void DisplayMap::setSelected(std::optional<int> zone) {
    if (selected_ == zone)
        return;
    selected_ = zone;
    for (int i = 0; i < int(motion_.size()); ++i)
        motion_[std::size_t(i)].selection.animate(selected_ == i ? 1 : 0, design::Motion::state);
    update();
}

void DisplayMap::setRipple(std::optional<RippleMark> ripple) {
    // The id decides, not the zone: the same id with another zone moves the mark without
    // restarting it. Clearing the mark forgets its id, so that id can play again later.
    const bool replay = ripple && (!ripple_ || ripple_->id != ripple->id);
    // Stored even when the map is hidden, so a mark that arrives then counts as seen and does not
    // play when the map is shown.
    ripple_ = ripple;
    if (replay && isVisible()) {
        // The desktop's reduce-motion setting is read once per ripple, not on every frame of it.
        rippleReduced_ = reduceMotion_ && reduceMotion_();
        ripplePlayer_.play();
    }
    update();
}

void DisplayMap::setReliability(std::optional<std::map<int, double>> reliability) {
    reliability_ = std::move(reliability);
    update();
}

void DisplayMap::setAspectSource(std::function<double()> aspect) {
    // The preferred height depends on the aspect, so the layout has to ask again.
    aspect_ = std::move(aspect);
    updateGeometry();
    update();
}

// The source is asked on each call, so a changed screen takes effect at the next paint or pointer
// event. An unusable ratio is replaced here, before fittedMapRect would turn it into an empty map.
QRectF DisplayMap::mapRect() const {
    const double aspect = aspect_ ? aspect_() : kFallbackAspect;
    return fittedMapRect(QRectF(rect()), std::isfinite(aspect) && aspect > 0 ? aspect : kFallbackAspect);
}

QRectF DisplayMap::cellRect(int zone) const {
    const QRectF map = mapRect();
    const QRectF cell = zoneCell(grid_, zone, map.size());
    return cell.isNull() ? cell : cell.translated(map.topLeft());
}

ZoneAction DisplayMap::actionFor(int zone) const {
    return action_ ? action_(zone) : ZoneAction{};
}

QSize DisplayMap::sizeHint() const {
    const int width = style_ == MapStyle::compact ? 160 : style_ == MapStyle::regular ? 260 : 520;
    return {width, heightForWidth(width)};
}

// Uses the same fallback ratio as mapRect, so a widget given this height is filled by the map
// apart from rounding: at an aspect of 1.6, a width of 260 gives 162.5, rounded to 163.
int DisplayMap::heightForWidth(int width) const {
    width = std::min(width, maximumWidth()); // a layout may offer more width than the map takes
    const double aspect = aspect_ ? aspect_() : kFallbackAspect;
    return static_cast<int>(std::lround(width / (std::isfinite(aspect) && aspect > 0 ? aspect : kFallbackAspect)));
}

void DisplayMap::pointerEntered(int zone) {
    if (zone < 0 || zone >= int(motion_.size()))
        return;
    hovered_ = zone;
    motion_[std::size_t(zone)].hover.animate(1, design::Motion::feedback);
    update();
}

void DisplayMap::pointerLeft(int zone) {
    if (zone < 0 || zone >= int(motion_.size()))
        return;
    motion_[std::size_t(zone)].hover.animate(0, design::Motion::feedback);
    if (hovered_ == zone)
        hovered_.reset();
    update();
}

// Two empty values compare equal, so moving about outside the map does nothing. The old zone has
// to be left before the new one is entered, because entering overwrites hovered_, from which the
// old zone is read.
void DisplayMap::mouseMoveEvent(QMouseEvent* event) {
    const QRectF map = mapRect();
    const auto zone = zoneAt(grid_, map.size(), event->position() - map.topLeft());
    if (zone == hovered_)
        return;
    if (hovered_)
        pointerLeft(*hovered_);
    if (zone)
        pointerEntered(*zone);
}

void DisplayMap::leaveEvent(QEvent*) {
    if (hovered_)
        pointerLeft(*hovered_);
}

// Reports the zone but does not select it: the highlight changes only when the owner calls
// setSelected. Other buttons go to the base class, which lets the press travel on to the parent
// widget.
void DisplayMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QRectF map = mapRect();
    if (const auto zone = zoneAt(grid_, map.size(), event->position() - map.topLeft()); zone && onSelect_)
        onSelect_(*zone);
}

void DisplayMap::contextMenuEvent(QContextMenuEvent* event) {
    const QRectF map = mapRect();
    const auto zone = zoneAt(grid_, map.size(), QPointF(event->pos()) - map.topLeft());
    if (!zone || !contextMenu_)
        return;
    // Filled anew for each request, so its entries match the zone as it is now; exec returns once
    // the menu has closed.
    QMenu menu(this);
    contextMenu_(menu, *zone);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

bool DisplayMap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF map = mapRect();
        // The cell is passed along as the tooltip's area, so Qt hides the text when the pointer
        // leaves that zone.
        if (const auto zone = zoneAt(grid_, map.size(), QPointF(help->pos()) - map.topLeft()))
            QToolTip::showText(help->globalPos(), zoneTooltip(*zone, actionFor(*zone)), this,
                               cellRect(*zone).toAlignedRect());
        else
            QToolTip::hideText();
        // Handled even where no zone is hit, which keeps QWidget from showing a tooltip of its
        // own.
        return true;
    }
    return QWidget::event(event);
}

void DisplayMap::showEvent(QShowEvent* event) {
    // A map coming on screen starts with no hover and every ripple at rest.
    hovered_.reset();
    // Set rather than animated, so no old hover fades away as the map appears. The selection
    // springs keep their state.
    for (CellMotion& m : motion_)
        m.hover.set(0);
    ripplePlayer_.rest();
    QWidget::showEvent(event);
}

namespace {

QColor resolve(FillColor color, ActionKind kind, bool dark) {
    switch (color) {
    case FillColor::clear:
        return Qt::transparent;
    case FillColor::white:
        return Qt::white;
    case FillColor::tint:
        return tintColor(tint(kind), dark);
    case FillColor::orange:
        return namedColor(NamedColor::orange, dark);
    case FillColor::red:
        return namedColor(NamedColor::red, dark);
    case FillColor::gray:
        return namedColor(NamedColor::gray, dark);
    }
    return Qt::transparent;
}

// A line of text in `font`, shrunk down to 80 % before it is cut, centred in `box`.
void drawFittedLine(QPainter& painter, const QRectF& box, const QString& text, QFont font) {
    // The font must be sized in pixels, since pixelSize is -1 for one sized in points. A text 150
    // wide in a box of 100 would need a scale of 0.67, is held at 0.8, goes from 13 px to 10 px,
    // and is then elided if still too wide.
    const QFontMetricsF metrics(font);
    const double natural = metrics.horizontalAdvance(text);
    if (natural > box.width() && natural > 0) {
        const double scale = std::max(0.8, box.width() / natural);
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    }
    painter.setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace

// Expects a zone of the current grid, because motion_ is indexed without a check.
void DisplayMap::paintCell(QPainter& painter, int i, const QRectF& cell, bool dark) {
    const ZoneAction a = actionFor(i);
    const MapMetrics m = mapMetrics(style_);
    const bool hasReliability = reliability_.has_value();
    const auto r = reliabilityOf(reliability_, i);
    const CellMotion& motion = motion_[std::size_t(i)];

    // Fill: the four pointer and selection states mixed by how far each has animated.
    const double h = std::clamp(motion.hover.value(), 0.0, 1.0), s = std::clamp(motion.selection.value(), 0.0, 1.0);
    const CellFill f00 = cellFill(a.kind, false, false, hasReliability, r),
                   f10 = cellFill(a.kind, true, false, hasReliability, r),
                   f01 = cellFill(a.kind, false, true, hasReliability, r),
                   f11 = cellFill(a.kind, true, true, hasReliability, r);
    // Mixes along hover first, then along selection. An assigned zone halfway into its hover has
    // 0.12 × 0.5 + 0.2 × 0.5 = 0.16; if it is also halfway selected, 0.16 × 0.5 + 0.26 × 0.5 =
    // 0.21.
    const double opacity =
        (f00.opacity * (1 - h) + f10.opacity * h) * (1 - s) + (f01.opacity * (1 - h) + f11.opacity * h) * s;
    // Only opacity is mixed; the colour is the first that is not clear. A zone that does nothing
    // is clear at rest and takes white from its hovered state, so its highlight can fade in.
    FillColor color = f00.color;
    for (const CellFill& f : {f10, f01, f11})
        if (color == FillColor::clear)
            color = f.color;
    if (opacity > 0)
        painter.fillRect(cell, withOpacity(resolve(color, a.kind, dark), opacity));

    // Centre: the glyph or percentage, and the title under it when the cell has room.
    const bool title = showsTitle(style_, cell.size());
    const QFont percentFont = styledFont(m.percentStyle, QFont::DemiBold);
    const QFont titleFont = title ? styledFont(*m.titleStyle, QFont::Medium) : QFont();
    const double topHeight = hasReliability ? QFontMetricsF(percentFont).height() : glyphBox(m.glyphSize);
    const double titleHeight = title ? QFontMetricsF(titleFont).height() : 0;
    // The spacing counts only when there is a title, so a lone glyph or percentage sits in the
    // exact centre. A top of 20, a gap of 4 and a title of 14 make 38, starting 19 above the
    // middle.
    const double stack = topHeight + (title ? m.spacing + titleHeight : 0);
    const double top = cell.center().y() - stack / 2;
    const QRectF topBox(cell.left(), top, cell.width(), topHeight);
    if (hasReliability) {
        painter.setPen(Qt::white);
        painter.setFont(percentFont);
        painter.drawText(topBox, Qt::AlignCenter | Qt::TextSingleLine, percentText(r));
    } else {
        paintActionGlyph(painter, topBox.center(), a, m.glyphSize, dark, *icons_);
    }
    if (title) {
        painter.setPen(withOpacity(Qt::white, 0.82));
        // Leaves 6 px free on either side; a title needs a cell wider than 84, so the box is
        // always wider than 72.
        const QRectF titleBox(cell.left() + 6, top + topHeight + m.spacing, cell.width() - 12, titleHeight);
        drawFittedLine(painter, titleBox, QString::fromStdString(a.title()), titleFont);
    }

    // The zone number in the corner.
    if (m.numberSize) {
        const QFont font = sizedFont(*m.numberSize, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(withOpacity(Qt::white, 0.38));
        const QRectF box(cell.left() + m.numberInset, cell.top() + m.numberInset, cell.width(), cell.height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::number(i + 1));
    }
}

void DisplayMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF map = mapRect();
    if (map.isEmpty())
        return;
    const MapMetrics m = mapMetrics(style_);
    const QPainterPath shape = continuousRoundedRect(map, m.cornerRadius);
    painter.save();
    // Cells, ripple, selection and hairlines are all plain shapes; this clip alone gives them the
    // map's rounded corners, and it lasts until restore.
    painter.setClipPath(shape);
    painter.fillRect(map, design::screen());
    const int count = zoneCount(grid_);
    for (int i = 0; i < count; ++i)
        paintCell(painter, i, cellRect(i), true); // the map's screen is dark whatever the window's appearance

    // The ripple may reach into the neighbouring cells; the map's outline cuts it off.
    if (ripple_ && ripple_->zone >= 0 && ripple_->zone < count) {
        const ZoneAction a = actionFor(ripple_->zone);
        const QColor color = a.kind == ActionKind::none ? QColor(Qt::white) : tintColor(tint(a.kind), true);
        paintRipple(painter, cellRect(ripple_->zone), color, ripplePlayer_.progress(), rippleReduced_);
    }

    // The selection: 2 px whose outer edge lies 1 px inside the cell.
    for (int i = 0; i < count; ++i) {
        const double s = std::clamp(motion_[std::size_t(i)].selection.value(), 0.0, 1.0);
        if (s <= 0)
            continue;
        painter.setPen(QPen(withOpacity(accentColor(palette()), s), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the rectangle, so 2 px in, its stroke covers the band from 1 to 3
        // px inside the cell.
        painter.drawRect(cellRect(i).adjusted(2, 2, -2, -2));
    }

    // Hairlines between the cells.
    if (count > 0) {
        painter.setPen(QPen(design::hairline(), 1));
        const double w = map.width() / double(grid_.cols), h = map.height() / double(grid_.rows);
        // Starts at 1 and stops before the last edge, as the border draws the outline: 3 columns
        // give 2 lines.
        for (int c = 1; c < grid_.cols; ++c)
            painter.drawLine(QPointF(map.left() + w * c, map.top()), QPointF(map.left() + w * c, map.bottom()));
        for (int r = 1; r < grid_.rows; ++r)
            painter.drawLine(QPointF(map.left(), map.top() + h * r), QPointF(map.right(), map.top() + h * r));
    }

    // The camera notch, on the large map.
    if (m.notch) {
        const double notchWidth = map.width() * 0.12;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(capsule(QRectF(map.center().x() - notchWidth / 2, map.top() + 2, notchWidth, 7)));
    }
    // Ends the clipping, which would otherwise trim the smooth edge of the border drawn next.
    painter.restore();

    // A 1 px border inside the outline.
    painter.setPen(QPen(withOpacity(primaryColor(palette()), 0.18), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the whole 1 px stroke inside the map; the radius shrinks by the
    // same half, 16 to 15.5, to stay parallel to the outline.
    painter.drawPath(continuousRoundedRect(map.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, m.cornerRadius - 0.5)));
}

} // namespace pelmix
