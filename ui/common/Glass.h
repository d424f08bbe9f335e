// The floating glass backgrounds of cards and capsules: a translucent panel drawn by us in a rounded rectangle with
// continuous (squircle) corners, or in a capsule. They add no padding, border, shadow or tint.
//
// A glass widget is translucent over whatever its window draws below it. In a window that is itself translucent
// (WA_TranslucentBackground) the desktop shows through only while a compositor runs; without one the owner sets
// the glass opaque, and it draws the same colours as they would look over a dark backdrop.
#pragma once

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace pelmix {

// A rounded rectangle whose corners blend into the sides with continuous curvature. The radius is limited so
// the corners fit a small rectangle.
QPainterPath continuousRoundedRect(const QRectF& rect, double cornerRadius);
// A rectangle with fully rounded short ends.
QPainterPath capsule(const QRectF& rect);

// The pixels of a `size` window that `shape` covers by half or more: the closest a window's shape (a bit per
// pixel, as X's shape extension takes it) comes to the antialiased outline.
QRegion pixelMask(const QPainterPath& shape, QSize size);

// Fills `shape` with the glass material; `dark` picks the dark or the light material.
void paintFloatingGlass(QPainter& painter, const QPainterPath& shape, bool dark, bool opaque);

// A container whose background is the floating glass; its layout and children sit on top.
class FloatingGlass : public QWidget {
public:
    enum class Shape { roundedRect, capsule };

    explicit FloatingGlass(Shape shape, double cornerRadius = 0, QWidget* parent = nullptr);

    Shape glassShape() const { return shape_; }
    double cornerRadius() const { return radius_; }
    // The outline in widget coordinates.
    QPainterPath outline() const;

    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    double radius_;
    bool opaque_ = false;
};

// Puts `content` on a glass rounded rectangle of `cornerRadius`, filling the glass without padding.
FloatingGlass* floatingGlass(QWidget* content, double cornerRadius);
// Puts `content` on a glass capsule.
FloatingGlass* floatingGlassCapsule(QWidget* content);

} // namespace pelmix
