#include "ui/common/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pelmix {

namespace {

QRect availableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
            std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom())};
}

void apply(QWidget& window, QSize wanted, bool centre) {
    const QRect available = availableArea();
    if (available.isEmpty())
        return;
    const QMargins frame = frameOf(window);
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QPoint at = window.frameGeometry().topLeft();
    const QRect content = placedInside(wanted, frame, available, centre ? nullptr : &at);
    window.resize(content.size());
    // A window's position is that of its frame.
    window.move(content.topLeft() - QPoint(frame.left(), frame.top()));
}

// Fits and centres the window again once the window manager has put its frame around it, right after it was first
// shown: the frame's size is known only then.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, QSize wanted) : QObject(&window), window_(&window), wanted_(wanted) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show || event->type() == QEvent::Paint ||
                                   event->type() == QEvent::WindowActivate)) {
            const QMargins frame = frameOf(*window_);
            if (!frame.isNull()) {
                QPointer<QWidget> window = window_;
                const QSize wanted = wanted_;
                window_->removeEventFilter(this);
                deleteLater();
                QMetaObject::invokeMethod(
                    window,
                    [window, wanted] {
                        if (window)
                            apply(*window, wanted, true);
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QSize wanted_;
};

} // namespace

QRect placedInside(QSize wanted, QMargins frame, QRect available, const QPoint* frameTopLeft) {
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = wanted.boundedTo(room);
    QRect outer(QPoint(), size.grownBy(frame));
    if (frameTopLeft)
        outer.moveTopLeft(*frameTopLeft);
    else
        outer.moveCenter(available.center());
    outer.moveLeft(
        std::clamp(outer.left(), available.left(), std::max(available.left(), available.right() + 1 - outer.width())));
    outer.moveTop(
        std::clamp(outer.top(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height())));
    return outer.marginsRemoved(frame);
}

void centreOnPrimaryScreen(QWidget& window, QSize wanted) {
    apply(window, wanted, true);
    new FrameWatch(window, wanted);
}

void bringToFront(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    // On X11 this asks the window manager to activate the window, which activates the program with it.
    window.activateWindow();
}

} // namespace pelmix
