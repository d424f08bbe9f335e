#include "ui/common/LayerSurface.h"

#include "engine/Log.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/layers/LayerKeyboard.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelmix {
namespace {

class LayerMirror;
class PointerProbe;

// Set on a mirrored widget; its opacity is then the property kOpacity, which Qt's Wayland plugin never sees.
constexpr const char* kMirrored = "pelmixLayerMirrored";
constexpr const char* kOpacity = "pelmixLayerOpacity";

double opacityOf(const QWidget* widget) {
    const QVariant value = widget->property(kOpacity);
    return value.isValid() ? value.toDouble() : 1.0;
}

// One output as the compositor announces it: its place in the layout and its size.
struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0;
    QPoint position;
    QSize size;
};

// The Wayland connection of the layer surfaces: its own wl_display, read on the main thread.
class LayerShellConnection {
public:
    static LayerShellConnection* instance();

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    zwlr_layer_shell_v1* shell() const { return shell_; }
    uint32_t shellVersion() const { return shellVersion_; }
    // The output at `position` in the layout, else the `index`-th, else null.
    wl_output* outputFor(QPoint position, int index) const;

    // See locatePointer.
    void locatePointer(std::function<void(std::optional<QPoint>)> located, std::chrono::milliseconds patience);

    void add(LayerMirror* mirror) { mirrors_.push_back(mirror); }
    const std::vector<LayerMirror*>& mirrors() const { return mirrors_; }
    void remove(LayerMirror* mirror) { std::erase(mirrors_, mirror); }
    void flush() { wl_display_flush(display_); }

private:
    LayerShellConnection() = default;
    bool connect();
    void dispatch();
    LayerMirror* mirrorOf(wl_surface* surface) const;
    LayerMirror* scrimOwner(wl_surface* surface) const;
    // The pointer entered `surface` at `at`: a probe waiting for it is told, and goes.
    void pointerEntered(wl_surface* surface, QPointF at);
    // The probe's answer, and its surfaces gone.
    void endProbe(std::optional<QPoint> at);

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry*, uint32_t name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    std::unique_ptr<LayerKeyboard> keyboard_;
    zwlr_layer_shell_v1* shell_ = nullptr;
    uint32_t shellVersion_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<LayerMirror*> mirrors_;
    QSocketNotifier* notifier_ = nullptr;
    // The pointer: the surface it is over and where.
    wl_surface* pointerSurface_ = nullptr;
    QPointF pointerAt_;
    std::unique_ptr<PointerProbe> probe_;
    QTimer* probeDeadline_ = nullptr;

    friend class LayerMirror;
};

// A shared-memory buffer the compositor reads until it releases it.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t bytes = 0;
    QSize size;
    bool busy = false;

    ~ShmBuffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data)
            ::munmap(data, bytes);
    }
};

// A transparent layer surface over the usable area of one output while the panel is up, taking the pointer
// everywhere but where the panel is: the windows below never see the pointer pass (where the compositor focuses the
// window under the pointer, the keyboard would leave the panel) and a press on it is a click outside the panel.
struct Scrim {
    LayerMirror* owner = nullptr;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    ShmBuffer buffer;
    QSize size;

    ~Scrim() {
        if (layer)
            zwlr_layer_surface_v1_destroy(layer);
        if (surface)
            wl_surface_destroy(surface);
    }
};

// A buffer as large as the scrim, all zeros (transparent): the pages of a fresh memory file are never written.
void attachTransparent(Scrim& scrim) {
    if (scrim.size.isEmpty())
        return;
    auto* c = LayerShellConnection::instance();
    if (scrim.buffer.size != scrim.size) {
        if (scrim.buffer.buffer)
            wl_buffer_destroy(scrim.buffer.buffer);
        scrim.buffer.buffer = nullptr;
        const int stride = scrim.size.width() * 4;
        const int fd = ::memfd_create("pelmix-scrim", MFD_CLOEXEC);
        if (fd < 0)
            return;
        const off_t bytes = off_t(stride) * scrim.size.height();
        if (::ftruncate(fd, bytes) == 0) {
            wl_shm_pool* pool = wl_shm_create_pool(c->shm(), fd, int32_t(bytes));
            scrim.buffer.buffer = wl_shm_pool_create_buffer(pool, 0, scrim.size.width(), scrim.size.height(),
                                                            stride, WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(pool);
            scrim.buffer.size = scrim.size;
        }
        ::close(fd);
    }
    if (!scrim.buffer.buffer)
        return;
    wl_surface_attach(scrim.surface, scrim.buffer.buffer, 0, 0);
    wl_surface_damage(scrim.surface, 0, 0, scrim.size.width(), scrim.size.height());
    wl_surface_commit(scrim.surface);
    c->flush();
}

// A transparent surface over the usable area of `output` (exclusive zone 0) or the whole of it (-1) in `layer`,
// taking the pointer, never the keyboard; the scrim of `owner` (null: of none), which cuts its hole in it.
std::unique_ptr<Scrim> transparentSurface(wl_output* output, uint32_t layer, int32_t exclusiveZone,
                                          LayerMirror* owner);

// A transparent surface over the whole of each output, the bars too, shown until the compositor tells where the
// pointer is on one of them: a client hears of the pointer only over its own surfaces.
class PointerProbe {
public:
    explicit PointerProbe(std::function<void(std::optional<QPoint>)> located) : located_(std::move(located)) {}

    void add(wl_output* output, QPoint origin);
    bool owns(wl_surface* surface) const {
        return std::any_of(surfaces_.begin(), surfaces_.end(),
                           [&](const std::unique_ptr<Scrim>& s) { return s->surface == surface; });
    }
    QPoint originOf(wl_surface* surface) const {
        for (std::size_t i = 0; i < surfaces_.size(); ++i)
            if (surfaces_[i]->surface == surface)
                return origins_[i];
        return {};
    }
    // Who is told, taken once.
    std::function<void(std::optional<QPoint>)> takeLocated() { return std::exchange(located_, {}); }

private:
    std::vector<std::unique_ptr<Scrim>> surfaces_;
    std::vector<QPoint> origins_;
    std::function<void(std::optional<QPoint>)> located_;
};

class LayerMirror final : public QObject {
public:
    LayerMirror(QWidget* widget, SurfaceRole role, QScreen* screen, QPoint anchor)
        : QObject(widget), widget_(widget), role_(role), screen_(screen), anchor_(anchor) {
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
        LayerShellConnection::instance()->add(this);
        if (widget->isVisible())
            map();
    }
    ~LayerMirror() override {
        unmap();
        LayerShellConnection::instance()->remove(this);
    }

    wl_surface* surface() const { return surface_; }
    QWidget* widget() const { return widget_; }
    void setAnchor(QPoint anchor) { anchor_ = anchor; }
    bool ownsScrim(wl_surface* surface) const {
        return std::any_of(scrims_.begin(), scrims_.end(),
                           [&](const std::unique_ptr<Scrim>& s) { return s->surface == surface; });
    }

    // A press on a scrim is a click outside the panel: it closes, as a popup does.
    void scrimPressed() {
        if (widget_ && widget_->isVisible())
            widget_->hide();
    }

    void pointerButton(QPointF at, uint32_t button, bool pressed) {
        if (!widget_)
            return;
        const Qt::MouseButton which = button == BTN_LEFT    ? Qt::LeftButton
                                      : button == BTN_RIGHT ? Qt::RightButton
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

    void configured(uint32_t serial, uint32_t width, uint32_t height) {
        zwlr_layer_surface_v1_ack_configure(layer_, serial);
        // The panel's size is its own, asked of the compositor at each change: a configure answering an earlier
        // request can arrive after a later one was sent, and taking its size would undo the later one.
        if (role_ != SurfaceRole::panel && width > 0 && height > 0) {
            const QSize size{int(width), int(height)};
            if (widget_ && widget_->size() != size)
                widget_->resize(size);
            size_ = size;
        } else if (widget_) {
            size_ = widget_->size();
        }
        configured_ = true;
        for (auto& scrim : scrims_)
            cutHole(*scrim);
        dirty_ = true;
        renderIfChanged();
    }

    void closed() { unmap(); }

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
            const QKeySequence sequence(QKeyCombination(key.modifiers, Qt::Key(key.key)));
            for (QShortcut* shortcut : widget_->findChildren<QShortcut*>())
                if (shortcut->isEnabled() && shortcut->key() == sequence) {
                    QShortcutEvent event(sequence, 0);
                    QCoreApplication::sendEvent(shortcut, &event);
                    return;
                }
        }
        QWidget* target = widget_->focusWidget() ? widget_->focusWidget() : widget_.data();
        QKeyEvent event(key.pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.key, key.modifiers, key.text);
        QCoreApplication::sendEvent(target, &event);
        if (role_ == SurfaceRole::panel && key.pressed && key.key == Qt::Key_Escape && !event.isAccepted() && widget_)
            widget_->hide();
    }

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
                if (role_ == SurfaceRole::panel && layer_ && widget_->size() != size_) {
                    zwlr_layer_surface_v1_set_size(layer_, uint32_t(widget_->width()), uint32_t(widget_->height()));
                    wl_surface_commit(surface_);
                    size_ = widget_->size();
                    for (auto& scrim : scrims_)
                        cutHole(*scrim);
                    LayerShellConnection::instance()->flush();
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
        auto* c = LayerShellConnection::instance();
        if (role_ == SurfaceRole::panel)
            for (const auto& o : c->outputs_)
                addScrim(o->output);
        surface_ = wl_compositor_create_surface(c->compositor());
        wl_surface_set_user_data(surface_, this);
        int index = screen_ ? int(QGuiApplication::screens().indexOf(screen_)) : -1;
        wl_output* output = screen_ ? c->outputFor(screen_->geometry().topLeft(), index) : nullptr;
        output_ = output;
        const uint32_t layer =
            role_ == SurfaceRole::panel ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
        layer_ = zwlr_layer_shell_v1_get_layer_surface(c->shell(), surface_, output, layer, "pelmix");
        static const zwlr_layer_surface_v1_listener listener{
            [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
                static_cast<LayerMirror*>(data)->configured(serial, w, h);
            },
            [](void* data, zwlr_layer_surface_v1*) { static_cast<LayerMirror*>(data)->closed(); },
        };
        zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
        const uint32_t all = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        if (role_ == SurfaceRole::panel) {
            // Beside the bars (which keep their exclusive zones), at the corner of the output nearest the anchor.
            const QRect area = screen_ ? screen_->geometry() : QRect();
            const QPoint at = anchor_.isNull() ? area.topRight() : anchor_;
            uint32_t edges = at.y() < area.center().y() ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP
                                                        : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
            edges |= at.x() < area.center().x() ? ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
                                                : ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
            edges_ = edges;
            // Along the bar: centred on the anchor, at least the margin from either end of the output.
            const int w = widget_->width();
            const int centre = (edges & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT) ? at.x() - area.left()
                                                                           : area.right() - at.x();
            sideMargin_ = std::clamp(centre - w / 2, kPanelMargin, std::max(kPanelMargin, area.width() - w - kPanelMargin));
            zwlr_layer_surface_v1_set_anchor(layer_, edges);
            zwlr_layer_surface_v1_set_size(layer_, uint32_t(w), uint32_t(widget_->height()));
            zwlr_layer_surface_v1_set_margin(layer_, kPanelMargin, sideMargin_, kPanelMargin, sideMargin_);
            zwlr_layer_surface_v1_set_exclusive_zone(layer_, 0);
            zwlr_layer_surface_v1_set_keyboard_interactivity(
                layer_, c->shellVersion() >= 4 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                               : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        } else {
            // The whole output, over the bars too (-1: other surfaces' exclusive zones do not move it).
            zwlr_layer_surface_v1_set_anchor(layer_, all);
            zwlr_layer_surface_v1_set_size(layer_, 0, 0);
            zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
            zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                             ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        }
        if (role_ == SurfaceRole::feedback) {
            // Click-through: an empty input region.
            wl_region* none = wl_compositor_create_region(c->compositor());
            wl_surface_set_input_region(surface_, none);
            wl_region_destroy(none);
        }
        configured_ = false;
        wl_surface_commit(surface_);
        c->flush();
        frames_.start();
    }

    void unmap() {
        frames_.stop();
        buffers_.clear();
        scrims_.clear();
        if (layer_)
            zwlr_layer_surface_v1_destroy(layer_);
        if (surface_)
            wl_surface_destroy(surface_);
        layer_ = nullptr;
        surface_ = nullptr;
        configured_ = false;
        if (auto* c = LayerShellConnection::instance())
            c->flush();
    }

    void addScrim(wl_output* output) {
        // The usable area: the bars (and their icons) stay within reach.
        auto scrim = transparentSurface(output, ZWLR_LAYER_SHELL_V1_LAYER_TOP, 0, this);
        scrims_.push_back(std::move(scrim));
    }

    // The scrim on the panel's output takes no pointer where the panel is: the same corner of the same usable area,
    // the same margins.
    void cutHole(Scrim& scrim) {
        if (scrim.output != output_ || scrim.size.isEmpty() || !widget_)
            return;
        auto* c = LayerShellConnection::instance();
        const QSize panel = size_.isEmpty() ? widget_->size() : size_;
        const int x = (edges_ & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT) ? sideMargin_
                                                                   : scrim.size.width() - sideMargin_ - panel.width();
        const int y = (edges_ & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP) ? kPanelMargin
                                                                  : scrim.size.height() - kPanelMargin - panel.height();
        wl_region* region = wl_compositor_create_region(c->compositor());
        wl_region_add(region, 0, 0, scrim.size.width(), scrim.size.height());
        wl_region_subtract(region, x, y, panel.width(), panel.height());
        wl_surface_set_input_region(scrim.surface, region);
        wl_region_destroy(region);
        wl_surface_commit(scrim.surface);
    }

    ShmBuffer* freeBuffer(QSize size) {
        std::erase_if(buffers_, [&](const std::unique_ptr<ShmBuffer>& b) { return !b->busy && b->size != size; });
        for (auto& b : buffers_)
            if (!b->busy)
                return b.get();
        if (buffers_.size() >= 3)
            return nullptr; // the compositor still holds every buffer: draw at its next release
        auto* c = LayerShellConnection::instance();
        const int stride = size.width() * 4;
        const std::size_t bytes = std::size_t(stride) * std::size_t(size.height());
        const int fd = ::memfd_create("pelmix-layer", MFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (::ftruncate(fd, off_t(bytes)) != 0) {
            ::close(fd);
            return nullptr;
        }
        void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        auto buffer = std::make_unique<ShmBuffer>();
        buffer->data = data;
        buffer->bytes = bytes;
        buffer->size = size;
        wl_shm_pool* pool = wl_shm_create_pool(c->shm(), fd, int32_t(bytes));
        buffer->buffer =
            wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        static const wl_buffer_listener listener{
            [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }};
        wl_buffer_add_listener(buffer->buffer, &listener, buffer.get());
        buffers_.push_back(std::move(buffer));
        return buffers_.back().get();
    }

    void renderIfChanged() {
        if (!surface_ || !configured_ || !widget_)
            return;
        const double opacity = std::clamp(opacityOf(widget_), 0.0, 1.0);
        if (!dirty_ && opacity == drawnOpacity_)
            return;
        const QSize size = size_.isEmpty() ? widget_->size() : size_;
        if (size.isEmpty())
            return;
        ShmBuffer* buffer = freeBuffer(size);
        if (!buffer)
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
        QImage target(static_cast<uchar*>(buffer->data), size.width(), size.height(), size.width() * 4,
                      QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        {
            QPainter p(&target);
            p.setOpacity(opacity);
            p.drawImage(0, 0, content_);
        }
        wl_surface_attach(surface_, buffer->buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, size.width(), size.height());
        wl_surface_commit(surface_);
        buffer->busy = true;
        LayerShellConnection::instance()->flush();
        dirty_ = false;
        drawnOpacity_ = opacity;
    }

    static constexpr int kPanelMargin = 4;

    friend std::unique_ptr<Scrim> transparentSurface(wl_output*, uint32_t, int32_t, LayerMirror*);

    QPointer<QWidget> widget_;
    SurfaceRole role_;
    QPointer<QScreen> screen_;
    QPoint anchor_;
    wl_output* output_ = nullptr;
    uint32_t edges_ = 0;
    int sideMargin_ = kPanelMargin; // from the output's end the panel is anchored at
    std::vector<std::unique_ptr<Scrim>> scrims_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    bool dirty_ = true;
    double drawnOpacity_ = -1;
    QSize size_;
    QImage content_;
    QTimer frames_;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

LayerShellConnection* LayerShellConnection::instance() {
    // Connected once; a display that breaks later leaves the mirrors drawing nowhere, never a crash.
    static LayerShellConnection* connection = [] {
        auto* c = new LayerShellConnection;
        if (!c->connect()) {
            delete c;
            return static_cast<LayerShellConnection*>(nullptr);
        }
        return c;
    }();
    return connection;
}

void LayerShellConnection::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                  uint32_t version) {
    auto* c = static_cast<LayerShellConnection*>(data);
    const std::string_view i(interface);
    if (i == wl_compositor_interface.name)
        c->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    else if (i == wl_shm_interface.name)
        c->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (i == zwlr_layer_shell_v1_interface.name) {
        c->shellVersion_ = std::min(version, 4u);
        c->shell_ = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, c->shellVersion_));
    } else if (i == wl_seat_interface.name && !c->seat_) {
        c->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        static const wl_seat_listener seatListener{
            [](void* data, wl_seat* seat, uint32_t caps) {
                auto* c = static_cast<LayerShellConnection*>(data);
                const bool has = caps & WL_SEAT_CAPABILITY_POINTER;
                if (has && !c->pointer_) {
                    c->pointer_ = wl_seat_get_pointer(seat);
                    static const wl_pointer_listener pointerListener{
                        [](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
                            auto* c = static_cast<LayerShellConnection*>(data);
                            c->pointerSurface_ = surface;
                            c->pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
                            c->pointerEntered(surface, c->pointerAt_);
                        },
                        [](void* data, wl_pointer*, uint32_t, wl_surface*) {
                            static_cast<LayerShellConnection*>(data)->pointerSurface_ = nullptr;
                        },
                        [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                            static_cast<LayerShellConnection*>(data)->pointerAt_ =
                                QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
                        },
                        [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                            auto* c = static_cast<LayerShellConnection*>(data);
                            const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
                            if (LayerMirror* m = c->mirrorOf(c->pointerSurface_))
                                m->pointerButton(c->pointerAt_, button, pressed);
                            else if (LayerMirror* m = c->scrimOwner(c->pointerSurface_); m && pressed)
                                m->scrimPressed();
                        },
                        [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
                        [](void*, wl_pointer*) {},
                        [](void*, wl_pointer*, uint32_t) {},
                        [](void*, wl_pointer*, uint32_t, uint32_t) {},
                        [](void*, wl_pointer*, uint32_t, int32_t) {},
                    };
                    wl_pointer_add_listener(c->pointer_, &pointerListener, c);
                } else if (!has && c->pointer_) {
                    wl_pointer_destroy(c->pointer_);
                    c->pointer_ = nullptr;
                    c->pointerSurface_ = nullptr;
                }
                const bool keys = caps & WL_SEAT_CAPABILITY_KEYBOARD;
                if (keys && !c->keyboard_) {
                    c->keyboard_ = std::make_unique<LayerKeyboard>(
                        seat, LayerKeyboard::Listener{
                                  .left =
                                      [c](wl_surface* surface) {
                                          if (LayerMirror* m = c->mirrorOf(surface))
                                              m->keyboardLeft();
                                      },
                                  .key =
                                      [c](wl_surface* surface, const LayerKey& key) {
                                          if (LayerMirror* m = c->mirrorOf(surface))
                                              m->key(key);
                                      },
                              });
                } else if (!keys) {
                    c->keyboard_.reset();
                }
            },
            [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(c->seat_, &seatListener, c);
    } else if (i == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        static const wl_output_listener outputListener{
            [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
               int32_t) { static_cast<Output*>(data)->position = QPoint(x, y); },
            [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
                if (flags & WL_OUTPUT_MODE_CURRENT)
                    static_cast<Output*>(data)->size = QSize(w, h);
            },
            [](void*, wl_output*) {},
            [](void*, wl_output*, int32_t) {},
        };
        wl_output_add_listener(output->output, &outputListener, output.get());
        c->outputs_.push_back(std::move(output));
    }
}

void LayerShellConnection::globalRemove(void* data, wl_registry*, uint32_t name) {
    auto* c = static_cast<LayerShellConnection*>(data);
    std::erase_if(c->outputs_, [&](const std::unique_ptr<Output>& o) {
        if (o->name != name)
            return false;
        wl_output_destroy(o->output);
        return true;
    });
}

bool LayerShellConnection::connect() {
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    display_ = connectWaylandDisplay(kWaylandAnswerSeconds, nullptr);
    if (!display_)
        return false;
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener{&LayerShellConnection::global, &LayerShellConnection::globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // The second roundtrip brings the outputs' geometry and the seat's capabilities.
    const bool answered = roundtripWithin(display_, kWaylandFirstAnswerSeconds) &&
                          roundtripWithin(display_, kWaylandAnswerSeconds);
    if (!answered)
        Log::app().error("The compositor did not answer the layer-shell connection");
    if (!answered || !compositor_ || !shm_ || !shell_) {
        wl_display_disconnect(display_);
        display_ = nullptr;
        return false;
    }
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, qApp);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { dispatch(); });
    return true;
}

void LayerShellConnection::dispatch() {
    if (wl_display_dispatch(display_) < 0) {
        Log::app().error("The layer-shell connection to the compositor broke");
        notifier_->setEnabled(false);
    }
}

wl_output* LayerShellConnection::outputFor(QPoint position, int index) const {
    for (const auto& o : outputs_)
        if (o->position == position)
            return o->output;
    if (index >= 0 && index < int(outputs_.size()))
        return outputs_[std::size_t(index)]->output;
    return nullptr;
}

LayerMirror* LayerShellConnection::mirrorOf(wl_surface* surface) const {
    if (!surface)
        return nullptr;
    for (LayerMirror* m : mirrors_)
        if (m->surface() == surface)
            return m;
    return nullptr;
}

LayerMirror* LayerShellConnection::scrimOwner(wl_surface* surface) const {
    if (!surface)
        return nullptr;
    for (LayerMirror* m : mirrors_)
        if (m->ownsScrim(surface))
            return m;
    return nullptr;
}

std::unique_ptr<Scrim> transparentSurface(wl_output* output, uint32_t layer, int32_t exclusiveZone,
                                          LayerMirror* owner) {
    auto* c = LayerShellConnection::instance();
    auto surface = std::make_unique<Scrim>();
    surface->owner = owner;
    surface->output = output;
    surface->surface = wl_compositor_create_surface(c->compositor());
    surface->layer = zwlr_layer_shell_v1_get_layer_surface(c->shell(), surface->surface, output, layer, "pelmix");
    static const zwlr_layer_surface_v1_listener listener{
        [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
            zwlr_layer_surface_v1_ack_configure(layer, serial);
            auto* surface = static_cast<Scrim*>(data);
            surface->size = QSize(int(w), int(h));
            if (surface->owner)
                surface->owner->cutHole(*surface);
            attachTransparent(*surface);
        },
        [](void*, zwlr_layer_surface_v1*) {},
    };
    zwlr_layer_surface_v1_add_listener(surface->layer, &listener, surface.get());
    zwlr_layer_surface_v1_set_anchor(surface->layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(surface->layer, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(surface->layer, exclusiveZone);
    zwlr_layer_surface_v1_set_keyboard_interactivity(surface->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(surface->surface);
    return surface;
}

void PointerProbe::add(wl_output* output, QPoint origin) {
    // The whole output, over the bars too (-1: other surfaces' exclusive zones do not move it).
    auto surface = transparentSurface(output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, -1, nullptr);
    surfaces_.push_back(std::move(surface));
    origins_.push_back(origin);
}

void LayerShellConnection::locatePointer(std::function<void(std::optional<QPoint>)> located,
                                         std::chrono::milliseconds patience) {
    endProbe(std::nullopt);
    if (!pointer_ || outputs_.empty()) {
        located(std::nullopt);
        return;
    }
    probe_ = std::make_unique<PointerProbe>(std::move(located));
    for (const auto& o : outputs_)
        probe_->add(o->output, o->position);
    flush();
    if (!probeDeadline_) {
        probeDeadline_ = new QTimer(notifier_);
        probeDeadline_->setSingleShot(true);
        QObject::connect(probeDeadline_, &QTimer::timeout, notifier_, [this] { endProbe(std::nullopt); });
    }
    probeDeadline_->start(patience);
}

void LayerShellConnection::pointerEntered(wl_surface* surface, QPointF at) {
    if (probe_ && surface && probe_->owns(surface))
        endProbe(probe_->originOf(surface) + at.toPoint());
}

void LayerShellConnection::endProbe(std::optional<QPoint> at) {
    if (!probe_)
        return;
    if (probeDeadline_)
        probeDeadline_->stop();
    // Gone before it is told: whoever is told may ask again.
    auto located = probe_->takeLocated();
    probe_.reset();
    flush();
    if (located)
        located(at);
}

bool layerSurfacesWanted = false;

} // namespace

void useLayerSurfaces(bool enabled) {
    layerSurfacesWanted = enabled;
}

bool layerSurfacesAvailable() {
    return layerSurfacesWanted && qGuiApp && LayerShellConnection::instance() != nullptr;
}

void setSurfaceOpacity(QWidget* widget, double opacity) {
    if (!widget)
        return;
    if (widget->property(kMirrored).toBool())
        widget->setProperty(kOpacity, opacity);
    else
        widget->setWindowOpacity(opacity);
}

void locatePointer(std::function<void(std::optional<QPoint>)> located, std::chrono::milliseconds patience) {
    if (!layerSurfacesAvailable()) {
        located(std::nullopt);
        return;
    }
    LayerShellConnection::instance()->locatePointer(std::move(located), patience);
}

void setLayerSurfaceAnchor(QWidget* widget, QPoint anchor) {
    if (!widget)
        return;
    if (!layerSurfacesAvailable())
        return;
    for (LayerMirror* mirror : LayerShellConnection::instance()->mirrors())
        if (mirror->widget() == widget)
            mirror->setAnchor(anchor);
}

bool mirrorOnLayerSurface(QWidget* widget, SurfaceRole role, QScreen* screen, QPoint anchor) {
    if (!widget || !layerSurfacesAvailable())
        return false;
    new LayerMirror(widget, role, screen, anchor);
    return true;
}

} // namespace pelmix
