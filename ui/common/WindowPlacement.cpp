/*
 * Fits top-level windows, frame included, into the part of a screen left free for them, and brings
 * windows and their sheets forward. placedInside does the pure geometry; apply and
 * moveInsideScreen read the live window, call it, and turn its content rectangle back into the
 * frame position that move() takes. A window has no measurable frame before the window manager
 * adds one, so centring runs at once and again through FrameWatch. The two event filters are
 * children of the window they watch and go away with it.
 */
#include "ui/common/WindowPlacement.h"

#include <QDialog>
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

QRect availableAreaOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen ? screen->availableGeometry() : availableArea();
}

// Content at (100, 130) in a frame at (96, 100) gives a left margin of 4 and a top margin of 30.
// All four are 0 while the window has no frame.
QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
            std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom())};
}

// The window's frame, or that of the window it belongs to while it has none yet.
QMargins likelyFrameOf(const QWidget& window) {
    const QMargins own = frameOf(window);
    if (!own.isNull() || !window.parentWidget())
        return own;
    // The parent may be a widget inside its window, and only the window itself has a frame to
    // measure.
    return frameOf(*window.parentWidget()->window());
}

void apply(QWidget& window, QSize wanted, bool centre) {
    const QRect available = availableArea();
    if (available.isEmpty())
        return;
    const QMargins frame = frameOf(window);
    // The floor of 1×1 keeps the size valid when the frame alone is larger than the area.
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    // Comes before the resize, which would otherwise stop at a minimum larger than the room. The
    // lowered minimum stays.
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QPoint at = window.frameGeometry().topLeft();
    const QRect content = placedInside(wanted, frame, available, centre ? nullptr : &at);
    window.resize(content.size());
    // A window's position is that of its frame.
    window.move(content.topLeft() - QPoint(frame.left(), frame.top()));
}

// Runs a fit once the window manager has put its frame around the window, right after it was first shown: the
// frame's size is known only then.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, std::function<void()> fit) : QObject(&window), window_(&window), fit_(std::move(fit)) {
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
                // Move, resize and paint can follow one another closely; taking the filter off at
                // the first framed event keeps the fit to a single run.
                window_->removeEventFilter(this);
                deleteLater();
                // Queued, so that the fit does not resize or move the window from within the event
                // being delivered. The callback is copied, as this object may be deleted by then.
                QMetaObject::invokeMethod(
                    window,
                    [window, fit = fit_] {
                        if (window)
                            fit();
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::function<void()> fit_;
};

// Watches a window's activation for passActivationToSheets.
class SheetForwarder : public QObject {
public:
    explicit SheetForwarder(QWidget& window) : QObject(&window), window_(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowActivate)
            // Once the activation is through: the sheet's own activation must come after it.
            QMetaObject::invokeMethod(
                this,
                [window = window_] {
                    // The queue may run after the activation has moved on, for instance to the
                    // sheet itself; then nothing is raised.
                    if (!window->isActiveWindow())
                        return;
                    for (QDialog* sheet : window->findChildren<QDialog*>())
                        if (sheet->isWindow() && sheet->isVisible() && sheet->windowModality() == Qt::WindowModal)
                            bringToFront(*sheet);
                },
                Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
};

} // namespace

// With 800×600 wanted, margins of 4, 30, 4, 4 and an area of 1000×600 at the origin, the room is
// 992×566, so the content becomes 800×566 and the frame 808×600. Centred, the frame starts at (96,
// 0) and the content at (100, 30).
QRect placedInside(QSize wanted, QMargins frame, QRect available, const QPoint* frameTopLeft) {
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = wanted.boundedTo(room);
    QRect outer(QPoint(), size.grownBy(frame));
    if (frameTopLeft)
        outer.moveTopLeft(*frameTopLeft);
    else
        outer.moveCenter(available.center());
    // right() is the last column inside, hence the + 1. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow, when the frame is wider than
    // the area.
    outer.moveLeft(
        std::clamp(outer.left(), available.left(), std::max(available.left(), available.right() + 1 - outer.width())));
    outer.moveTop(
        std::clamp(outer.top(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height())));
    return outer.marginsRemoved(frame);
}

void centreOnPrimaryScreen(QWidget& window, QSize wanted) {
    apply(window, wanted, true);
    QPointer<QWidget> guarded = &window;
    whenFramed(window, [guarded, wanted] { apply(*guarded, wanted, true); });
}

QSize roomOnScreen(const QWidget& window) {
    const QRect available = availableAreaOf(window);
    if (available.isEmpty())
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return available.size().shrunkBy(likelyFrameOf(window)).expandedTo(QSize(1, 1));
}

void moveInsideScreen(QWidget& window) {
    const QRect available = availableAreaOf(window);
    if (available.isEmpty())
        return;
    const QMargins frame = likelyFrameOf(window);
    const QPoint at = window.frameGeometry().topLeft();
    // Only the position of the result is used: a window too large for the area goes to its left or
    // top edge and keeps its size.
    const QRect content = placedInside(window.size(), frame, available, &at);
    if (content.topLeft() != window.geometry().topLeft())
        window.move(content.topLeft() - QPoint(frame.left(), frame.top()));
}

void whenFramed(QWidget& window, std::function<void()> fit) {
    new FrameWatch(window, std::move(fit));
}

void bringToFront(QWidget& window) {
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    // On X11 this asks the window manager to activate the window, which activates the program with it.
    window.activateWindow();
}

void passActivationToSheets(QWidget& window) {
    new SheetForwarder(window);
}

} // namespace pelmix
