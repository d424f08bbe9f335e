#include "ui/common/LayerSurface.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace pelmix {
namespace {

// Set on a mirrored widget; its opacity is then the property kOpacity, which Qt's Wayland plugin never sees.
constexpr const char* kMirrored = "pelmixLayerMirrored";
constexpr const char* kOpacity = "pelmixLayerOpacity";

SurfaceSize surfaceSize(QSize size) {
    return {size.width(), size.height()};
}

double opacityOf(const QWidget* widget) {
    const QVariant value = widget->property(kOpacity);
    return value.isValid() ? value.toDouble() : 1.0;
}

} // namespace

class LayerMirror final : public QObject {
public:
    LayerMirror(LayerSurfaces& surfaces, QWidget* widget, SurfaceRole role, QScreen* screen, QPoint anchor)
        : QObject(widget), surfaces_(surfaces), widget_(widget), role_(role), screen_(screen), anchor_(anchor) {
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->setProperty(kMirrored, true);
        // Qt's popups close whenever the application loses the keyboard, and the panel's own surface takes it from
        // the program's other windows: the mirror does the popup's part itself (Escape, the keyboard going
        // elsewhere).
        if (role == SurfaceRole::panel && widget->windowType() == Qt::Popup)
            widget->setWindowFlags((widget->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
        widget->installEventFilter(this);
        frames_.setInterval(16);
        QObject::connect(&frames_, &QTimer::timeout, this, [this] { renderIfChanged(); });
        surfaces_.mirrors_.push_back(this);
        if (widget->isVisible())
            map();
    }
    ~LayerMirror() override {
        unmap();
        std::erase(surfaces_.mirrors_, this);
    }

    QWidget* widget() const { return widget_; }
    void setAnchor(QPoint anchor) { anchor_ = anchor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_) {
            switch (event->type()) {
            case QEvent::Show:
                map();
                break;
            case QEvent::Hide:
                unmap();
                break;
            case QEvent::Resize:
                // The panel's content changed its size: the compositor is asked for the new one.
                if (role_ == SurfaceRole::panel && surface_) {
                    surface_->resize(surfaceSize(widget_->size()));
                    size_ = QSize(surface_->size().width, surface_->size().height);
                }
                dirty_ = true;
                break;
            case QEvent::UpdateRequest:
            case QEvent::UpdateLater:
            case QEvent::LayoutRequest:
                dirty_ = true;
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void map() {
        if (surface_)
            return;
        const QRect screen = screen_ ? screen_->geometry() : QRect();
        const LayerPlacement placement{
            .role = role_,
            .onScreen = screen_ != nullptr,
            .screen = {screen.x(), screen.y(), screen.width(), screen.height()},
            .screenIndex = screen_ ? int(QGuiApplication::screens().indexOf(screen_)) : -1,
            .anchor = {anchor_.x(), anchor_.y()},
            .size = surfaceSize(widget_->size()),
            .lastSize = surfaceSize(size_)};
        surface_ = surfaces_.shell_->map(
            placement, {.configured = [this](SurfaceSize given) { configured(QSize(given.width, given.height)); },
                        .closed = [this] { unmap(); },
                        .button = [this](double x, double y, PointerButton button,
                                         bool pressed) { pointerButton(QPointF(x, y), button, pressed); },
                        .pressedOutside = [this] { pressedOutside(); },
                        .keyboardLeft = [this] { keyboardLeft(); },
                        .key = [this](const LayerKey& key) { this->key(key); }});
        if (surface_)
            frames_.start();
    }

    void unmap() {
        frames_.stop();
        surface_.reset();
    }

    void configured(QSize given) {
        if (given.isValid() && !given.isEmpty()) {
            if (widget_ && widget_->size() != given)
                widget_->resize(given);
            size_ = given;
        } else if (widget_) {
            size_ = widget_->size();
        }
        surface_->configure(surfaceSize(size_));
        dirty_ = true;
        renderIfChanged();
    }

    // A press on the transparent surfaces around the panel is a click outside it: it closes, as a popup does.
    void pressedOutside() {
        if (widget_ && widget_->isVisible())
            widget_->hide();
    }

    void pointerButton(QPointF at, PointerButton button, bool pressed) {
        if (!widget_)
            return;
        const Qt::MouseButton which = button == PointerButton::left    ? Qt::LeftButton
                                      : button == PointerButton::right ? Qt::RightButton
                                                                       : Qt::MiddleButton;
        QWidget* target = widget_->childAt(at.toPoint());
        while (target && target->testAttribute(Qt::WA_TransparentForMouseEvents))
            target = target->parentWidget();
        if (!target)
            target = widget_;
        const QPointF local = target->mapFrom(widget_, at);
        QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, local,
                          widget_->mapToGlobal(at), which, pressed ? which : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // The keyboard went to another surface: the user clicked elsewhere (the compositor moves the keyboard with the
    // click) or another window took it. The panel closes then, as a popup does on a click outside.
    void keyboardLeft() {
        if (role_ == SurfaceRole::panel && widget_ && widget_->isVisible())
            widget_->hide();
    }

    // A key while this surface has the keyboard: a key equivalent of the widget's, else a key event to its focus
    // widget (from which Qt passes it up to the window); an Escape nothing took closes the panel.
    void key(const LayerKey& key) {
        if (!widget_)
            return;
        if (key.pressed) {
            const QKeySequence sequence(QKeyCombination(Qt::KeyboardModifiers(key.modifiers), Qt::Key(key.key)));
            for (QShortcut* shortcut : widget_->findChildren<QShortcut*>())
                if (shortcut->isEnabled() && shortcut->key() == sequence) {
                    QShortcutEvent event(sequence, 0);
                    QCoreApplication::sendEvent(shortcut, &event);
                    return;
                }
        }
        QWidget* target = widget_->focusWidget() ? widget_->focusWidget() : widget_.data();
        QKeyEvent event(key.pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.key,
                        Qt::KeyboardModifiers(key.modifiers), QString::fromStdString(key.text));
        QCoreApplication::sendEvent(target, &event);
        if (role_ == SurfaceRole::panel && key.pressed && key.key == Qt::Key_Escape && !event.isAccepted() && widget_)
            widget_->hide();
    }

    void renderIfChanged() {
        if (!surface_ || !surface_->configured() || !widget_)
            return;
        const double opacity = std::clamp(opacityOf(widget_), 0.0, 1.0);
        if (!dirty_ && opacity == drawnOpacity_)
            return;
        const QSize size = size_.isEmpty() ? widget_->size() : size_;
        if (size.isEmpty())
            return;
        void* pixels = surface_->buffer(surfaceSize(size));
        if (!pixels)
            return;
        if (dirty_ || content_.size() != size) {
            content_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
            content_.fill(Qt::transparent);
            QWidget::RenderFlags flags = QWidget::DrawChildren;
            if (!widget_->testAttribute(Qt::WA_TranslucentBackground))
                flags |= QWidget::DrawWindowBackground;
            widget_->render(&content_, QPoint(), QRegion(), flags);
        }
        // ARGB32 premultiplied in memory is the compositor's ARGB8888 on a little-endian machine.
        QImage target(static_cast<uchar*>(pixels), size.width(), size.height(), size.width() * 4,
                      QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        {
            QPainter p(&target);
            p.setOpacity(opacity);
            p.drawImage(0, 0, content_);
        }
        surface_->present();
        dirty_ = false;
        drawnOpacity_ = opacity;
    }

    LayerSurfaces& surfaces_;
    QPointer<QWidget> widget_;
    SurfaceRole role_;
    QPointer<QScreen> screen_;
    QPoint anchor_;
    std::unique_ptr<LayerSurface> surface_;
    bool dirty_ = true;
    double drawnOpacity_ = -1;
    // The surface's size as last configured or asked for, kept from one showing to the next.
    QSize size_;
    QImage content_;
    QTimer frames_;
};

LayerSurfaces::LayerSurfaces(std::unique_ptr<LayerShell> shell) : shell_(std::move(shell)) {}

LayerSurfaces::~LayerSurfaces() = default;

bool LayerSurfaces::available() {
    return qGuiApp && shell_ && shell_->available();
}

bool LayerSurfaces::mirror(QWidget* widget, SurfaceRole role, QScreen* screen, QPoint anchor) {
    if (!widget || !available())
        return false;
    new LayerMirror(*this, widget, role, screen, anchor);
    return true;
}

void LayerSurfaces::setAnchor(QWidget* widget, QPoint anchor) {
    if (!widget || !available())
        return;
    for (LayerMirror* mirror : mirrors_)
        if (mirror->widget() == widget)
            mirror->setAnchor(anchor);
}

void LayerSurfaces::locatePointer(std::function<void(std::optional<QPoint>)> located,
                                  std::chrono::milliseconds patience) {
    if (!available()) {
        located(std::nullopt);
        return;
    }
    shell_->locatePointer(
        [located = std::move(located)](std::optional<SurfacePoint> at) {
            located(at ? std::optional(QPoint(at->x, at->y)) : std::nullopt);
        },
        patience);
}

void setSurfaceOpacity(QWidget* widget, double opacity) {
    if (!widget)
        return;
    if (widget->property(kMirrored).toBool())
        widget->setProperty(kOpacity, opacity);
    else
        widget->setWindowOpacity(opacity);
}

} // namespace pelmix
