/*
 * Builds closed outlines for squircle rectangles and capsules, turns an outline into a one-bit
 * region, and fills one with a translucent tint and a sheen. The widget stores just its shape,
 * radius and opaque flag; each paint rebuilds the outline from the current rect, so a resize needs
 * no bookkeeping. The two factory functions at the end lay content over such a widget with no
 * margins.
 */
#include "ui/common/Glass.h"

#include "ui/common/Design.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmix {
namespace {

// Continuous corners as cubic Bézier segments: each corner starts 1.528665 radii from the corner, so the
// curvature rises gradually instead of jumping at the tangent point as a circular arc does.
constexpr double kReach = 1.52866483;

// Both vectors point in the direction the path travels, so one set of curve constants serves all
// four corners.
struct Corner {
    QPointF origin; // the rectangle's corner
    QPointF along;  // unit vector along the edge arriving at the corner
    QPointF away;   // unit vector along the edge leaving it
};

// Expects the path to stand kReach * r before the corner already, and leaves it kReach * r past
// it. For a top right corner at (100, 0) with r = 10 the curves run from about (84.7, 0) to (100,
// 15.3).
void addCorner(QPainterPath& path, const Corner& c, double r) {
    // Points expressed as (distance back along the arriving edge, distance along the leaving edge).
    auto at = [&](double back, double forward) { return c.origin - c.along * back + c.away * forward; };
    path.cubicTo(at(1.08849323 * r, 0), at(0.86840689 * r, 0), at(0.63149427 * r, 0.07491139 * r));
    path.cubicTo(at(0.37282392 * r, 0.16905899 * r), at(0.16905899 * r, 0.37282401 * r),
                 at(0.07491176 * r, 0.63149399 * r));
    path.cubicTo(at(0, 0.86840701 * r), at(0, 1.08849299 * r), at(0, kReach * r));
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double cornerRadius) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // A side has to hold the reach of two corners, 2 * kReach * r, or the curves would overlap. A
    // 100 by 40 rectangle asked for radius 20 gets 40 / 2 / 1.5287, about 13.1; a negative radius
    // becomes 0 and gives a plain rectangle.
    const double r = std::clamp(cornerRadius, 0.0, std::min(rect.width(), rect.height()) / 2 / kReach);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const QPointF right(1, 0), down(0, 1), left(-1, 0), up(0, -1);
    // Runs clockwise on screen, each straight edge stopping exactly where addCorner takes over.
    path.moveTo(rect.left() + kReach * r, rect.top());
    path.lineTo(rect.right() - kReach * r, rect.top());
    addCorner(path, {rect.topRight(), right, down}, r);
    path.lineTo(rect.right(), rect.bottom() - kReach * r);
    addCorner(path, {rect.bottomRight(), down, left}, r);
    path.lineTo(rect.left() + kReach * r, rect.bottom());
    addCorner(path, {rect.bottomLeft(), left, up}, r);
    path.lineTo(rect.left(), rect.top() + kReach * r);
    addCorner(path, {rect.topLeft(), up, right}, r);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QRegion pixelMask(const QPainterPath& shape, QSize size) {
    // A new QImage holds uninitialised memory, so it is cleared before drawing.
    QImage coverage(size, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, Qt::black);
    }
    QRegion mask;
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* row = coverage.constScanLine(y);
        for (int x = 0; x < coverage.width();) {
            if (row[x] < 128) {
                ++x;
                continue;
            }
            // Joins neighbouring covered pixels into one rectangle: coverage 0, 200, 255, 90 gives
            // start 1 and width 2.
            const int start = x;
            while (x < coverage.width() && row[x] >= 128)
                ++x;
            mask += QRect(start, y, x - start, 1);
        }
    }
    return mask;
}

void paintFloatingGlass(QPainter& painter, const QPainterPath& shape, bool dark, bool opaque) {
    // A tinted translucent body with a faint sheen that is brightest at the top edge.
    QColor body = dark ? QColor(42, 43, 50, 184) : QColor(246, 246, 248, 200);
    // Mixes the tint with a solid backdrop by its own alpha, then drops the alpha. The light red
    // channel, 246 at 200/255 over white, comes to about 248.
    if (opaque) {
        const QColor backdrop = dark ? design::screen() : QColor(Qt::white);
        const double a = body.alphaF();
        body = QColor::fromRgbF(float(body.redF() * a + backdrop.redF() * (1 - a)),
                                float(body.greenF() * a + backdrop.greenF() * (1 - a)),
                                float(body.blueF() * a + backdrop.blueF() * (1 - a)), 1.0f);
    }
    // The gradient spans the shape's own height, so the sheen stretches with it.
    const QRectF bounds = shape.boundingRect();
    QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, dark ? 26 : 60));
    sheen.setColorAt(0.5, QColor(255, 255, 255, dark ? 8 : 20));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(shape, body);
    painter.fillPath(shape, sheen);
    painter.restore();
}

FloatingGlass::FloatingGlass(Shape shape, double cornerRadius, QWidget* parent)
    : QWidget(parent), shape_(shape), radius_(cornerRadius) {
    // Keeps Qt from filling the whole rect, so the pixels outside the rounded outline show what
    // lies below.
    setAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath FloatingGlass::outline() const {
    const QRectF area(rect());
    return shape_ == Shape::capsule ? capsule(area) : continuousRoundedRect(area, radius_);
}

void FloatingGlass::setOpaque(bool opaque) {
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    update();
}

void FloatingGlass::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Read from the palette at each paint, so no dark flag has to be kept in step with it.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    paintFloatingGlass(painter, outline(), dark, opaque_);
}

namespace {

FloatingGlass* wrap(QWidget* content, FloatingGlass::Shape shape, double radius) {
    // Created without a parent, so the caller has to place or own it; the layout makes `content`
    // its child.
    auto* glass = new FloatingGlass(shape, radius);
    auto* layout = new QVBoxLayout(glass);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return glass;
}

} // namespace

FloatingGlass* floatingGlass(QWidget* content, double cornerRadius) {
    return wrap(content, FloatingGlass::Shape::roundedRect, cornerRadius);
}

FloatingGlass* floatingGlassCapsule(QWidget* content) {
    return wrap(content, FloatingGlass::Shape::capsule, 0);
}

} // namespace pelmix
