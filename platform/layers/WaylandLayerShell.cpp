/*
 * Puts windows on the desktop's layers through a private Wayland connection and passes pointer and
 * keyboard events back as callbacks. The shell connects on first use, binds the compositor's
 * globals and then dispatches events whenever the socket becomes readable on the Qt event loop.
 * Mapping a surface commits it without a buffer; the compositor answers with a configure, the
 * client accepts a size, and then draws by taking a buffer and presenting it. Input arrives at the
 * shell, which looks up the surface it belongs to through a list of non-owning pointers that
 * surfaces join and leave by themselves. The pointer search uses the same transparent surfaces as
 * the panel's surroundings. Everything runs on one thread, and callbacks may destroy the object
 * that calls them, so the order of steps around them matters.
 */
#include "platform/layers/LayerShell.h"

#include "platform/wayland/WaylandDisplay.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmix {
namespace {

class WaylandLayerShell;
class WaylandSurface;

// Both types use -1 × -1 for "no size", so an empty size stays empty in either direction.
QSize qtSize(SurfaceSize size) {
    return {size.width, size.height};
}
SurfaceSize surfaceSize(QSize size) {
    return {size.width(), size.height()};
}

// One output as the compositor announces it: its place in the layout and its size.
struct Output {
    wl_output* output = nullptr;
    // The registry's number for this output, the one thing globalRemove is given to find it by.
    uint32_t name = 0;
    // The top left corner in the layout. outputFor matches a screen by it, and a pointer probe
    // adds it to surface coordinates to get screen coordinates.
    QPoint position;
    QSize size;
};

// A shared-memory buffer the compositor reads until it releases it.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t bytes = 0;
    QSize size;
    // Set by present when the buffer is committed and cleared by the release listener. While it is
    // set, the memory must not be drawn into or freed.
    bool busy = false;

    ~ShmBuffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        // Null for a scrim's buffer, which is never mapped into this process.
        if (data)
            ::munmap(data, bytes);
    }
};

// A transparent layer surface over the usable area of one output while the panel is up, taking the pointer
// everywhere but where the panel is: the windows below never see the pointer pass (where the compositor focuses the
// window under the pointer, the keyboard would leave the panel) and a press on it is a click outside the panel.
struct Scrim {
    WaylandLayerShell* shell = nullptr;
    // Null for a probe's surfaces. Otherwise the panel surface that holds this scrim in its own
    // list, so the owner outlives it.
    WaylandSurface* owner = nullptr;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    ShmBuffer buffer;
    // The compositor's size from the last configure; empty until the first one, when neither a
    // hole nor a buffer can be made yet.
    QSize size;

    ~Scrim() {
        // The layer role has to go before the wl_surface it was given to: the protocol orders it
        // so. The buffer is a member and goes after both.
        if (layer)
            zwlr_layer_surface_v1_destroy(layer);
        if (surface)
            wl_surface_destroy(surface);
    }
};

// A transparent surface over the whole of each output, the bars too, shown until the compositor tells where the
// pointer is on one of them: a client hears of the pointer only over its own surfaces.
class PointerProbe {
public:
    explicit PointerProbe(std::function<void(std::optional<SurfacePoint>)> located) : located_(std::move(located)) {}

    void add(std::unique_ptr<Scrim> surface, QPoint origin) {
        // The two lists are filled together, so the same index gives a surface and the corner of
        // its output. originOf relies on that.
        surfaces_.push_back(std::move(surface));
        origins_.push_back(origin);
    }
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
    std::function<void(std::optional<SurfacePoint>)> takeLocated() { return std::exchange(located_, {}); }

private:
    std::vector<std::unique_ptr<Scrim>> surfaces_;
    std::vector<QPoint> origins_;
    std::function<void(std::optional<SurfacePoint>)> located_;
};

// The Wayland connection of the layer surfaces: its own wl_display, read on the main thread.
class WaylandLayerShell final : public LayerShell {
public:
    explicit WaylandLayerShell(std::function<void(const std::string&)> problem) : problem_(std::move(problem)) {}
    ~WaylandLayerShell() override;

    bool available() override {
        // Connected once; a display that breaks later leaves the surfaces drawing nowhere, never a crash.
        if (!tried_) {
            // Set before connecting, so a failure is remembered too: later calls answer at once
            // instead of waiting for the compositor again.
            tried_ = true;
            if (!connect())
                display_ = nullptr;
        }
        return display_ != nullptr;
    }
    std::unique_ptr<LayerSurface> map(const LayerPlacement& placement, LayerSurfaceEvents events) override;
    void locatePointer(std::function<void(std::optional<SurfacePoint>)> located,
                       std::chrono::milliseconds patience) override;

    wl_compositor* compositor() const { return compositor_; }
    zwlr_layer_shell_v1* shell() const { return shell_; }
    uint32_t shellVersion() const { return shellVersion_; }
    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }
    // The output at `position` in the layout, else the `index`-th, else null.
    wl_output* outputFor(QPoint position, int index) const;
    // Requests collect in libwayland's buffer until they are sent. Dispatch runs when there is
    // something to read, so a request made from elsewhere in the program could otherwise wait for
    // an unrelated event.
    void flush() {
        if (display_)
            wl_display_flush(display_);
    }

    // Not owned: whoever called map owns the surface, and its destructor calls remove. The list
    // serves to route input and to tell surfaces that the shell is going.
    void add(WaylandSurface* surface) { surfaces_.push_back(surface); }
    void remove(WaylandSurface* surface) { std::erase(surfaces_, surface); }

    // A transparent surface over the usable area of `output` (exclusive zone 0) or the whole of it (-1) in `layer`,
    // taking the pointer, never the keyboard; the scrim of `owner` (null: of none), which cuts its hole in it.
    std::unique_ptr<Scrim> transparentSurface(wl_output* output, uint32_t layer, int32_t exclusiveZone,
                                              WaylandSurface* owner);
    // A buffer as large as the scrim, all zeros (transparent): the pages of a fresh memory file are never written.
    void attachTransparent(Scrim& scrim);
    // A buffer of `size` for `buffers`, which the compositor releases by itself; null when it cannot be made.
    ShmBuffer* newBuffer(std::vector<std::unique_ptr<ShmBuffer>>& buffers, QSize size);

private:
    bool connect();
    void dispatch();
    WaylandSurface* surfaceOf(wl_surface* surface) const;
    WaylandSurface* scrimOwner(wl_surface* surface) const;
    // The pointer entered `surface` at `at`: a probe waiting for it is told, and goes.
    void pointerEntered(wl_surface* surface, QPointF at);
    // The probe's answer, and its surfaces gone.
    void endProbe(std::optional<QPoint> at);

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry*, uint32_t name);

    void tell(const std::string& problem) const {
        if (problem_)
            problem_(problem);
    }

    std::function<void(const std::string&)> problem_;
    bool tried_ = false;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    std::unique_ptr<LayerKeyboard> keyboard_;
    zwlr_layer_shell_v1* shell_ = nullptr;
    // The version actually bound, at most 4; the panel's keyboard mode depends on it.
    uint32_t shellVersion_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<WaylandSurface*> surfaces_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // The pointer: the surface it is over and where.
    wl_surface* pointerSurface_ = nullptr;
    // In the coordinates of pointerSurface_, updated by enter and by each motion.
    QPointF pointerAt_;
    // Set while a pointer search is waiting, null otherwise. There is at most one at a time.
    std::unique_ptr<PointerProbe> probe_;
    // Owned by notifier_ as its Qt parent, made at the first search and reused by later ones.
    QTimer* probeDeadline_ = nullptr;
};

class WaylandSurface final : public LayerSurface {
public:
    WaylandSurface(WaylandLayerShell& shell, const LayerPlacement& placement, LayerSurfaceEvents events);
    ~WaylandSurface() override {
        if (shell_)
            shell_->remove(this);
        release();
    }

    // Its surfaces gone, and the shell with them: what is left does nothing.
    void release() {
        buffers_.clear();
        scrims_.clear();
        // The role goes before its wl_surface, as in the scrim. The pointers are cleared below, so
        // a second release, from the destructor after closed or shellGone, finds nothing left to
        // destroy.
        if (layer_)
            zwlr_layer_surface_v1_destroy(layer_);
        if (surface_)
            wl_surface_destroy(surface_);
        layer_ = nullptr;
        surface_ = nullptr;
        configured_ = false;
        if (shell_)
            shell_->flush();
    }
    void shellGone() {
        // Released first, since release still needs the shell to flush. With the pointer cleared,
        // the destructor no longer calls remove on a shell that is gone.
        release();
        shell_ = nullptr;
    }

    wl_surface* surface() const { return surface_; }
    bool ownsScrim(wl_surface* surface) const {
        return std::any_of(scrims_.begin(), scrims_.end(),
                           [&](const std::unique_ptr<Scrim>& s) { return s->surface == surface; });
    }

    void pointerButton(QPointF at, uint32_t button, bool pressed) {
        const PointerButton which = button == BTN_LEFT    ? PointerButton::left
                                    : button == BTN_RIGHT ? PointerButton::right
                                                          : PointerButton::middle;
        // A copy: what it does may destroy this surface.
        if (auto told = events_.button)
            told(at.x(), at.y(), which, pressed);
    }
    void scrimPressed() {
        if (auto told = events_.pressedOutside)
            told();
    }
    void keyboardLeft() {
        if (auto told = events_.keyboardLeft)
            told();
    }
    void key(const LayerKey& key) {
        if (auto told = events_.key)
            told(key);
    }

    void configure(SurfaceSize size) override {
        // May be empty, when the compositor leaves the size to the client and nobody chose one.
        // The hole then falls back to the size asked for at mapping.
        size_ = qtSize(size);
        configured_ = true;
        for (auto& scrim : scrims_)
            cutHole(*scrim);
    }
    bool configured() const override { return configured_; }
    SurfaceSize size() const override { return surfaceSize(size_); }

    void resize(SurfaceSize asked) override {
        const QSize size = qtSize(asked);
        // The panel alone chooses its size; the others fill their output. A layer_ that is set
        // also means shell_ is set, because shellGone releases the layer before it clears the
        // shell.
        if (role_ != SurfaceRole::panel || !layer_ || size == size_)
            return;
        zwlr_layer_surface_v1_set_size(layer_, uint32_t(size.width()), uint32_t(size.height()));
        wl_surface_commit(surface_);
        // Taken at once, without waiting for the configure that answers, since a panel's configure
        // is passed on without a size. The side margin stays as computed at mapping, so a panel
        // anchored at the right grows to the left.
        size_ = size;
        for (auto& scrim : scrims_)
            cutHole(*scrim);
        shell_->flush();
    }

    void* buffer(SurfaceSize size) override {
        // Remembered for present. Asking again before presenting replaces it, and the earlier
        // buffer stays free because it was never marked busy.
        pending_ = freeBuffer(qtSize(size));
        return pending_ ? pending_->data : nullptr;
    }

    void present() override {
        // Without a buffer taken since the last present there is nothing to show. The test of
        // surface_ covers the time after release, which has emptied buffers_ and with it whatever
        // pending_ pointed to.
        if (!pending_ || !surface_)
            return;
        wl_surface_attach(surface_, pending_->buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, pending_->size.width(), pending_->size.height());
        wl_surface_commit(surface_);
        // From the commit on the compositor may read this memory, so it is not handed out again
        // until the release event. Clearing pending_ makes the next frame ask for a buffer of its
        // own.
        pending_->busy = true;
        pending_ = nullptr;
        shell_->flush();
    }

    // The scrim on the panel's output takes no pointer where the panel is: the same corner of the same usable area,
    // the same margins.
    void cutHole(Scrim& scrim) {
        // Scrims on other outputs keep their whole area, and one without a size yet is cut when
        // its first configure arrives.
        if (scrim.output != output_ || scrim.size.isEmpty() || !shell_)
            return;
        // Before the first configure size_ may be empty, while the panel was already asked for at
        // askedSize_.
        const QSize panel = size_.isEmpty() ? askedSize_ : size_;
        // Measured from the edge the panel is anchored at. With a usable area of 1920 × 1050, a
        // panel of 360 × 480 at the bottom right and a side margin of 139, x is 1920 - 139 - 360 =
        // 1421 and y is 1050 - 4 - 480 = 566.
        const int x = (edges_ & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT) ? sideMargin_
                                                                   : scrim.size.width() - sideMargin_ - panel.width();
        const int y = (edges_ & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP) ? kPanelMargin
                                                                  : scrim.size.height() - kPanelMargin - panel.height();
        wl_region* region = wl_compositor_create_region(shell_->compositor());
        wl_region_add(region, 0, 0, scrim.size.width(), scrim.size.height());
        wl_region_subtract(region, x, y, panel.width(), panel.height());
        wl_surface_set_input_region(scrim.surface, region);
        wl_region_destroy(region);
        // An input region takes effect with the next commit. The region object itself was copied
        // by the request and could be destroyed before.
        wl_surface_commit(scrim.surface);
    }

private:
    void configured(uint32_t serial, uint32_t width, uint32_t height) {
        // The acknowledgement has to precede the commit that answers this configure, and the
        // callback below may draw and commit.
        zwlr_layer_surface_v1_ack_configure(layer_, serial);
        // The panel's size is its own, asked of the compositor at each change: a configure answering an earlier
        // request can arrive after a later one was sent, and taking its size would undo the later one.
        const SurfaceSize given = role_ != SurfaceRole::panel && width > 0 && height > 0
                                      ? SurfaceSize{int(width), int(height)}
                                      : SurfaceSize{};
        if (events_.configured)
            events_.configured(given);
        else
            configure(given);
    }

    void closed() {
        // Copied because the callback may destroy this surface, and called last for the same
        // reason. By then release has already dropped every protocol object.
        auto told = events_.closed;
        release();
        if (told)
            told();
    }

    ShmBuffer* freeBuffer(QSize size) {
        // Free buffers of an older size are of no more use. Busy ones stay whatever their size,
        // because the compositor may still read them, and they count towards the limit of three.
        // After a resize with one old buffer still held, there is room for two new ones.
        std::erase_if(buffers_, [&](const std::unique_ptr<ShmBuffer>& b) { return !b->busy && b->size != size; });
        // What is free after the erase has the size asked for, so the first one will do.
        for (auto& b : buffers_)
            if (!b->busy)
                return b.get();
        if (buffers_.size() >= 3 || !shell_)
            return nullptr; // the compositor still holds every buffer: draw at its next release
        return shell_->newBuffer(buffers_, size);
    }

    static constexpr int kPanelMargin = 4;

    WaylandLayerShell* shell_;
    SurfaceRole role_;
    LayerSurfaceEvents events_;
    QSize askedSize_; // the panel's size as it was asked when mapped
    wl_output* output_ = nullptr;
    // The two edges the panel is anchored at, one vertical and one horizontal; 0 for the other
    // roles, which have no scrims to cut.
    uint32_t edges_ = 0;
    int sideMargin_ = kPanelMargin; // from the output's end the panel is anchored at
    std::vector<std::unique_ptr<Scrim>> scrims_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    QSize size_;
    // Held by pointer because the release listener keeps the address of each ShmBuffer, which must
    // not move when the vector grows.
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    // Points into buffers_: the buffer handed out and not yet presented.
    ShmBuffer* pending_ = nullptr;
};

WaylandSurface::WaylandSurface(WaylandLayerShell& shell, const LayerPlacement& placement, LayerSurfaceEvents events)
    : shell_(&shell), role_(placement.role), events_(std::move(events)), askedSize_(qtSize(placement.size)),
      size_(qtSize(placement.lastSize)) {
    shell.add(this);
    // The scrims share the panel's layer, and the protocol does not define the order within a
    // layer. The panel gets its pointer events through the hole in the scrim, not by lying above
    // it.
    if (role_ == SurfaceRole::panel)
        // The usable area: the bars (and their icons) stay within reach.
        for (const auto& o : shell.outputs())
            scrims_.push_back(shell.transparentSurface(o->output, ZWLR_LAYER_SHELL_V1_LAYER_TOP, 0, this));
    surface_ = wl_compositor_create_surface(shell.compositor());
    wl_surface_set_user_data(surface_, this);
    const QRect screen(placement.screen.x, placement.screen.y, placement.screen.width, placement.screen.height);
    // A null output leaves the choice to the compositor.
    output_ = placement.onScreen ? shell.outputFor(screen.topLeft(), placement.screenIndex) : nullptr;
    const uint32_t layer =
        role_ == SurfaceRole::panel ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    layer_ = zwlr_layer_shell_v1_get_layer_surface(shell.shell(), surface_, output_, layer, "pelmix");
    // libwayland keeps the address of the listener rather than a copy, so it must live as long as
    // the surface; hence static, here and for the other listeners.
    static const zwlr_layer_surface_v1_listener listener{
        [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
            static_cast<WaylandSurface*>(data)->configured(serial, w, h);
        },
        [](void* data, zwlr_layer_surface_v1*) { static_cast<WaylandSurface*>(data)->closed(); },
    };
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    const uint32_t all = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    if (role_ == SurfaceRole::panel) {
        // Beside the bars (which keep their exclusive zones), at the corner of the output nearest the anchor.
        const QRect area = placement.onScreen ? screen : QRect();
        const QPoint anchor(placement.anchor.x, placement.anchor.y);
        const QPoint at = anchor.isNull() ? area.topRight() : anchor;
        // The half of the screen the point lies in decides each edge. On a screen 1920 wide at x =
        // 0 the centre is 959, so an anchor at x = 1600 gives the right edge. The default point,
        // the top right corner, gives top and right.
        uint32_t edges =
            at.y() < area.center().y() ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        edges |= at.x() < area.center().x() ? ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT : ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        edges_ = edges;
        // Along the bar: centred on the anchor, at least the margin from either end of the output.
        const int w = askedSize_.width();
        // The distance from the anchored edge to the anchor. QRect::right() is the last pixel
        // inside, so for x = 1600 on a screen from 0 to 1919 it is 319.
        const int centre =
            (edges & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT) ? at.x() - area.left() : area.right() - at.x();
        // With a panel 360 wide, 319 - 180 gives a margin of 139. An anchor at x = 1800 gives 119
        // - 180 = -61, raised to 4. The inner max keeps the upper bound from falling below the
        // lower one, which std::clamp requires, when the panel is wider than the screen or no
        // screen is known.
        sideMargin_ =
            std::clamp(centre - w / 2, kPanelMargin, std::max(kPanelMargin, area.width() - w - kPanelMargin));
        zwlr_layer_surface_v1_set_anchor(layer_, edges);
        zwlr_layer_surface_v1_set_size(layer_, uint32_t(w), uint32_t(askedSize_.height()));
        // In the order top, right, bottom, left. Margins count at anchored edges, so giving both
        // sides the same value works for either corner.
        zwlr_layer_surface_v1_set_margin(layer_, kPanelMargin, sideMargin_, kPanelMargin, sideMargin_);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, 0);
        // On-demand focus exists from version 4 of the protocol. With an older compositor the
        // panel takes no keyboard, so no key events reach it.
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer_, shell.shellVersion() >= 4 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    } else {
        // The whole output, over the bars too (-1: other surfaces' exclusive zones do not move it).
        zwlr_layer_surface_v1_set_anchor(layer_, all);
        // Zero means the compositor decides, which the protocol allows when the surface is
        // anchored to both opposite edges. The size then comes with the configure.
        zwlr_layer_surface_v1_set_size(layer_, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    }
    if (role_ == SurfaceRole::feedback) {
        // Click-through: an empty input region.
        wl_region* none = wl_compositor_create_region(shell.compositor());
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
    }
    configured_ = false;
    // The first commit must carry no buffer: it asks for the initial configure, and drawing may
    // start after that has been answered.
    wl_surface_commit(surface_);
    shell.flush();
}

WaylandLayerShell::~WaylandLayerShell() {
    // Surfaces that outlive the shell keep nothing of it.
    for (WaylandSurface* surface : std::vector<WaylandSurface*>(surfaces_))
        surface->shellGone();
    surfaces_.clear();
    probe_.reset();
    notifier_.reset(); // and the probe's deadline, its child
    if (!display_)
        return;
    // From here on, what was bound or created on the connection goes before the connection itself;
    // the keyboard and the pointer go before the seat they came from.
    keyboard_.reset();
    if (pointer_)
        wl_pointer_destroy(pointer_);
    for (const auto& o : outputs_)
        wl_output_destroy(o->output);
    outputs_.clear();
    if (seat_)
        wl_seat_destroy(seat_);
    if (shell_)
        zwlr_layer_shell_v1_destroy(shell_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

std::unique_ptr<LayerSurface> WaylandLayerShell::map(const LayerPlacement& placement, LayerSurfaceEvents events) {
    if (!available())
        return nullptr;
    return std::make_unique<WaylandSurface>(*this, placement, std::move(events));
}

void WaylandLayerShell::attachTransparent(Scrim& scrim) {
    if (scrim.size.isEmpty())
        return;
    // A repeated configure of the same size reuses the buffer. That needs no wait for a release,
    // because its contents never change.
    if (scrim.buffer.size != scrim.size) {
        if (scrim.buffer.buffer)
            wl_buffer_destroy(scrim.buffer.buffer);
        scrim.buffer.buffer = nullptr;
        const int stride = scrim.size.width() * 4;
        const int fd = ::memfd_create("pelmix-scrim", MFD_CLOEXEC);
        if (fd < 0)
            return;
        const off_t bytes = off_t(stride) * scrim.size.height();
        // ftruncate fills a new file with zeros, which in ARGB means fully transparent. For 1920 ×
        // 1050 the stride is 7680 and the file 8,064,000 bytes, with no page written here.
        if (::ftruncate(fd, bytes) == 0) {
            wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
            scrim.buffer.buffer = wl_shm_pool_create_buffer(pool, 0, scrim.size.width(), scrim.size.height(),
                                                            stride, WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(pool);
            scrim.buffer.size = scrim.size;
        }
        ::close(fd);
    }
    // Without a buffer the surface is not given one, so a scrim that was never shown stays
    // unmapped and takes no pointer.
    if (!scrim.buffer.buffer)
        return;
    wl_surface_attach(scrim.surface, scrim.buffer.buffer, 0, 0);
    wl_surface_damage(scrim.surface, 0, 0, scrim.size.width(), scrim.size.height());
    // Committing the first buffer maps the surface, and from then on it receives the pointer.
    wl_surface_commit(scrim.surface);
    flush();
}

ShmBuffer* WaylandLayerShell::newBuffer(std::vector<std::unique_ptr<ShmBuffer>>& buffers, QSize size) {
    // Four bytes a pixel and no padding: 360 × 480 gives a stride of 1440 and 691,200 bytes.
    const int stride = size.width() * 4;
    const std::size_t bytes = std::size_t(stride) * std::size_t(size.height());
    const int fd = ::memfd_create("pelmix-layer", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, off_t(bytes)) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Shared, so that what is drawn here appears in the compositor's mapping of the same file. The
    // mapping stays valid after the descriptor is closed.
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    auto buffer = std::make_unique<ShmBuffer>();
    buffer->data = data;
    buffer->bytes = bytes;
    buffer->size = size;
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, so neither the pool nor the descriptor is needed
    // further.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    static const wl_buffer_listener listener{
        [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }};
    // The listener gets the ShmBuffer's own address, which moving the unique_ptr into the vector
    // does not change.
    wl_buffer_add_listener(buffer->buffer, &listener, buffer.get());
    buffers.push_back(std::move(buffer));
    return buffers.back().get();
}

void WaylandLayerShell::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version) {
    // Called for each global the compositor has or later gains. A version is capped both by what
    // is offered, since binding a higher one is a protocol error, and by what the listeners here
    // have handlers for.
    auto* c = static_cast<WaylandLayerShell*>(data);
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
        // The first seat announced is used and later ones are passed over. Version 5 matches the
        // nine pointer handlers below.
        c->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        static const wl_seat_listener seatListener{
            [](void* data, wl_seat* seat, uint32_t caps) {
                auto* c = static_cast<WaylandLayerShell*>(data);
                // Capabilities are sent again whenever they change, for example when a mouse is
                // plugged in or removed, so pointer and keyboard are created or dropped to match.
                const bool has = caps & WL_SEAT_CAPABILITY_POINTER;
                if (has && !c->pointer_) {
                    c->pointer_ = wl_seat_get_pointer(seat);
                    static const wl_pointer_listener pointerListener{
                        [](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
                            auto* c = static_cast<WaylandLayerShell*>(data);
                            c->pointerSurface_ = surface;
                            c->pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
                            // A probe may be waiting for exactly this event. Position and surface
                            // are stored first, so they are current when its callback runs.
                            c->pointerEntered(surface, c->pointerAt_);
                        },
                        [](void* data, wl_pointer*, uint32_t, wl_surface*) {
                            static_cast<WaylandLayerShell*>(data)->pointerSurface_ = nullptr;
                        },
                        [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                            static_cast<WaylandLayerShell*>(data)->pointerAt_ =
                                QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
                        },
                        [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                            auto* c = static_cast<WaylandLayerShell*>(data);
                            const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
                            // The surface itself gets presses and releases, while a scrim reports
                            // presses alone. A probe's surfaces belong to neither group, so a
                            // click on one goes nowhere.
                            if (WaylandSurface* m = c->surfaceOf(c->pointerSurface_))
                                m->pointerButton(c->pointerAt_, button, pressed);
                            else if (WaylandSurface* m = c->scrimOwner(c->pointerSurface_); m && pressed)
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
                    // Without a pointer no leave event will come to clear it.
                    c->pointerSurface_ = nullptr;
                }
                const bool keys = caps & WL_SEAT_CAPABILITY_KEYBOARD;
                if (keys && !c->keyboard_) {
                    c->keyboard_ = std::make_unique<LayerKeyboard>(
                        seat, LayerKeyboard::Listener{
                                  .left =
                                      [c](wl_surface* surface) {
                                          // Looked up at each event rather than held, so a surface
                                          // destroyed in the meantime is simply not found.
                                          if (WaylandSurface* m = c->surfaceOf(surface))
                                              m->keyboardLeft();
                                      },
                                  .key =
                                      [c](wl_surface* surface, const LayerKey& key) {
                                          if (WaylandSurface* m = c->surfaceOf(surface))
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
        // On the heap because the output listener keeps its address while outputs_ may grow and
        // move its elements.
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        static const wl_output_listener outputListener{
            [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
               int32_t) { static_cast<Output*>(data)->position = QPoint(x, y); },
            [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
                // Other modes the output supports may be announced too; the current one is
                // flagged.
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

void WaylandLayerShell::globalRemove(void* data, wl_registry*, uint32_t name) {
    auto* c = static_cast<WaylandLayerShell*>(data);
    // The number may belong to some other kind of global, in which case nothing matches and
    // nothing is erased.
    std::erase_if(c->outputs_, [&](const std::unique_ptr<Output>& o) {
        if (o->name != name)
            return false;
        wl_output_destroy(o->output);
        return true;
    });
}

bool WaylandLayerShell::connect() {
    display_ = connectWaylandDisplay(kWaylandAnswerSeconds, nullptr);
    if (!display_)
        return false;
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener{&WaylandLayerShell::global, &WaylandLayerShell::globalRemove};
    // Attached before the first roundtrip, which delivers the globals. Binding them there is what
    // makes their own first events arrive in the second.
    wl_registry_add_listener(registry_, &listener, this);
    // The second roundtrip brings the outputs' geometry and the seat's capabilities.
    const bool answered = roundtripWithin(display_, kWaylandFirstAnswerSeconds) &&
                          roundtripWithin(display_, kWaylandAnswerSeconds);
    if (!answered)
        tell("The compositor did not answer the layer-shell connection");
    // Compositor, shared memory and layer shell are required. A seat or an output may be missing:
    // surfaces can still be mapped, and locatePointer answers nullopt.
    if (!answered || !compositor_ || !shm_ || !shell_) {
        wl_display_disconnect(display_);
        display_ = nullptr;
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    // The notifier is also the context of the connection, so destroying it ends the calls into
    // this object.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { dispatch(); });
    return true;
}

void WaylandLayerShell::dispatch() {
    // Called when the socket is readable; it reads the events and runs the listeners, and through
    // them the surfaces' callbacks, before it returns.
    if (wl_display_dispatch(display_) < 0) {
        tell("The layer-shell connection to the compositor broke");
        // A broken socket stays readable, so the notifier would fire without end. display_ is
        // kept, so available() still says yes and later requests have no effect.
        notifier_->setEnabled(false);
    }
}

wl_output* WaylandLayerShell::outputFor(QPoint position, int index) const {
    // An exact match of the position comes first because the index counts in the order the
    // compositor announced its outputs, which may differ from the caller's.
    for (const auto& o : outputs_)
        if (o->position == position)
            return o->output;
    if (index >= 0 && index < int(outputs_.size()))
        return outputs_[std::size_t(index)]->output;
    return nullptr;
}

WaylandSurface* WaylandLayerShell::surfaceOf(wl_surface* surface) const {
    // A surface that was closed but not yet destroyed is still in the list with a null surface().
    // Without this test a null argument would match it.
    if (!surface)
        return nullptr;
    for (WaylandSurface* m : surfaces_)
        if (m->surface() == surface)
            return m;
    return nullptr;
}

WaylandSurface* WaylandLayerShell::scrimOwner(wl_surface* surface) const {
    if (!surface)
        return nullptr;
    for (WaylandSurface* m : surfaces_)
        if (m->ownsScrim(surface))
            return m;
    return nullptr;
}

std::unique_ptr<Scrim> WaylandLayerShell::transparentSurface(wl_output* output, uint32_t layer, int32_t exclusiveZone,
                                                             WaylandSurface* owner) {
    auto surface = std::make_unique<Scrim>();
    // Set before the listener can run, since its configure handler reaches the shell and the owner
    // through this object.
    surface->shell = this;
    surface->owner = owner;
    surface->output = output;
    surface->surface = wl_compositor_create_surface(compositor_);
    surface->layer = zwlr_layer_shell_v1_get_layer_surface(shell_, surface->surface, output, layer, "pelmix");
    static const zwlr_layer_surface_v1_listener listener{
        [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
            zwlr_layer_surface_v1_ack_configure(layer, serial);
            auto* surface = static_cast<Scrim*>(data);
            // The size comes first because both steps below use it. The hole is cut before the
            // buffer is attached, so the scrim never covers the panel once it is mapped.
            surface->size = QSize(int(w), int(h));
            if (surface->owner)
                surface->owner->cutHole(*surface);
            surface->shell->attachTransparent(*surface);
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
    // Nothing is flushed here. Both callers create several surfaces in a row and flush once at the
    // end.
    wl_surface_commit(surface->surface);
    return surface;
}

void WaylandLayerShell::locatePointer(std::function<void(std::optional<SurfacePoint>)> located,
                                      std::chrono::milliseconds patience) {
    if (!available()) {
        located(std::nullopt);
        return;
    }
    // The earlier caller gets its nullopt before the new search starts, even when the new one then
    // ends at once for lack of a pointer.
    endProbe(std::nullopt);
    if (!pointer_ || outputs_.empty()) {
        located(std::nullopt);
        return;
    }
    probe_ = std::make_unique<PointerProbe>(std::move(located));
    for (const auto& o : outputs_)
        // The whole output, over the bars too (-1: other surfaces' exclusive zones do not move it).
        probe_->add(transparentSurface(o->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, -1, nullptr), o->position);
    flush();
    if (!probeDeadline_) {
        // A child of the notifier, so it goes with the connection and cannot fire into a destroyed
        // shell.
        probeDeadline_ = new QTimer(notifier_.get());
        probeDeadline_->setSingleShot(true);
        QObject::connect(probeDeadline_, &QTimer::timeout, notifier_.get(), [this] { endProbe(std::nullopt); });
    }
    probeDeadline_->start(patience);
}

void WaylandLayerShell::pointerEntered(wl_surface* surface, QPointF at) {
    // The surface's coordinates start at its output's corner. On an output at (1920, 0), entering
    // at (100.4, 200.6) rounds to (100, 201) and is told as (2020, 201).
    if (probe_ && surface && probe_->owns(surface))
        endProbe(probe_->originOf(surface) + at.toPoint());
}

void WaylandLayerShell::endProbe(std::optional<QPoint> at) {
    if (!probe_)
        return;
    // Otherwise the deadline of this search could end a later one too early.
    if (probeDeadline_)
        probeDeadline_->stop();
    // Gone before it is told: whoever is told may ask again.
    auto located = probe_->takeLocated();
    probe_.reset();
    // Sends the removal of the transparent surfaces now, so they stop taking the pointer even if
    // the callback takes its time.
    flush();
    if (located)
        located(at ? std::optional(SurfacePoint{at->x(), at->y()}) : std::nullopt);
}

} // namespace

std::unique_ptr<LayerShell> makeWaylandLayerShell(std::function<void(const std::string& problem)> problem) {
    // Nothing is connected yet: the first call of available, map or locatePointer does that, and
    // may wait for the compositor's answer.
    return std::make_unique<WaylandLayerShell>(std::move(problem));
}

} // namespace pelmix
