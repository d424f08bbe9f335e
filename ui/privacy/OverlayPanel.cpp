/*
 * Covers its window with the backdrop or a plain fill, darkens that, and hands left and right
 * presses to the callback given at construction; other buttons are swallowed.
 */
#include "ui/privacy/OverlayPanel.h"

#include "ui/common/Design.h"

#include <QMouseEvent>
#include <QPainter>

namespace pelmix {

OverlayPanel::OverlayPanel(QImage backdrop, std::function<void()> onClick)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus),
      backdrop_(std::move(backdrop)), onClick_(std::move(onClick)) {
    // Qt no longer clears the window before painting, so paintEvent has to cover every pixel; both
    // of its branches fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName("privacyOverlayPanel");
    setWindowTitle("Privacy Guard");
    setCursor(Qt::ArrowCursor);
}

void OverlayPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (backdrop_.isNull())
        p.fillRect(rect(), design::screen());
    else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), backdrop_);
    }
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.38f));
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
    // Left and right clicks end the guard; no click reaches anything behind.
    event->accept();
    // An empty callback is tested for because calling one would throw.
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && onClick_)
        onClick_();
}

void OverlayPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace pelmix
