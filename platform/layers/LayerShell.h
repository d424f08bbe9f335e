// Surfaces of the layer shell (zwlr_layer_shell_v1), on compositors that offer it (wlroots ones, KWin): Qt 6.4 puts
// every window in the xdg-shell, where the compositor tiles, focuses and moves it with the workspace. A layer
// surface here is what the program draws into shared-memory buffers on a Wayland connection of its own; the
// widgets' side (ui/common/LayerSurface) renders a widget into them and passes the seat's input on to it.
#pragma once

#include "platform/layers/LayerKeyboard.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

// Points and sizes in the compositor's layout (device-independent pixels, as Qt's screens give them).
struct SurfacePoint {
    int x = 0;
    int y = 0;
    bool operator==(const SurfacePoint&) const = default;
};
// -1 × -1: no size (Qt's QSize()).
struct SurfaceSize {
    int width = -1;
    int height = -1;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const SurfaceSize&) const = default;
};
struct SurfaceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class PointerButton { left, right, middle };

enum class SurfaceRole {
    // The Privacy Guard overlay: the overlay layer of its output, the whole output, above bars; takes the pointer
    // and never the keyboard.
    overlay,
    // The tap feedback: the overlay layer, the whole output; click-through and never focused.
    feedback,
    // The tray's panel: the top layer, anchored at the corner `anchor` is nearest to, beside the bars; takes the
    // pointer and the keyboard while it is up (Escape closes it). Transparent surfaces over the usable area of
    // every output take the pointer everywhere else while it is up: a press there is a press outside the panel.
    panel,
};

// Where a surface goes and how large it is.
struct LayerPlacement {
    SurfaceRole role = SurfaceRole::overlay;
    // The output whose layout position is `screen`'s top left corner, else the `screenIndex`-th; none (the
    // compositor's choice) without a screen.
    bool onScreen = false;
    SurfaceRect screen;
    int screenIndex = -1;
    // Panel only: the point, in screen coordinates, it opens next to (0, 0: the top right corner), and its size.
    SurfacePoint anchor;
    SurfaceSize size;
    // The size the widget's previous surface had (none: no surface before), taken as this one's until it is
    // configured.
    SurfaceSize lastSize;
};

// What the compositor and the seat tell a surface. Each may be left empty.
struct LayerSurfaceEvents {
    // The compositor's size for the surface (empty for the panel, whose size is its own, and when the compositor
    // leaves it to the client); answer with LayerSurface::configure.
    std::function<void(SurfaceSize given)> configured;
    // The compositor took the surface away; destroying the LayerSurface is all that is left to do.
    std::function<void()> closed;
    // A button of the pointer over the surface, at (x, y) in its coordinates.
    std::function<void(double x, double y, PointerButton button, bool pressed)> button;
    // A press on the panel's transparent surfaces: outside the panel.
    std::function<void()> pressedOutside;
    // The keyboard went to another surface, and a key while this one has it.
    std::function<void()> keyboardLeft;
    std::function<void(const LayerKey&)> key;
};

// One mapped surface (with the panel's transparent ones); destroying it unmaps them.
class LayerSurface {
public:
    LayerSurface() = default;
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;
    virtual ~LayerSurface() = default;

    // Answers a configure: the surface's size from now on (the panel's transparent surfaces leave it uncovered).
    virtual void configure(SurfaceSize size) = 0;
    // Whether configure was answered since the surface was mapped: only then may it be drawn.
    virtual bool configured() const = 0;
    // The size given to configure or resize; empty before.
    virtual SurfaceSize size() const = 0;
    // Panel only: asks the compositor for a new size.
    virtual void resize(SurfaceSize size) = 0;
    // A buffer of `size` the compositor does not hold (ARGB32 premultiplied, 4 bytes a pixel, rows without
    // padding), to draw into and then present; null while the compositor still holds every buffer.
    virtual void* buffer(SurfaceSize size) = 0;
    // Shows what was drawn into the last buffer given.
    virtual void present() = 0;
};

class LayerShell {
public:
    LayerShell() = default;
    LayerShell(const LayerShell&) = delete;
    LayerShell& operator=(const LayerShell&) = delete;
    virtual ~LayerShell() = default;

    // Whether the compositor answers and offers the layer shell. Connected once, on first use.
    virtual bool available() = 0;
    // A new surface placed as asked, its events to `events`; null when the shell is not available.
    virtual std::unique_ptr<LayerSurface> map(const LayerPlacement& placement, LayerSurfaceEvents events) = 0;
    // Where the seat's pointer is, in screen coordinates, told to `located` once. The compositor tells a client of
    // the pointer only over the client's own surfaces: a transparent surface covers every output, its bars too,
    // until the compositor says the pointer is on it, for at most `patience`. Nullopt when it did not say in time,
    // or without the shell or a pointer. A later call ends an earlier one still waiting, which gets nullopt.
    virtual void locatePointer(std::function<void(std::optional<SurfacePoint>)> located,
                               std::chrono::milliseconds patience) = 0;
};

// On a Wayland connection of its own to $WAYLAND_DISPLAY, read on the main thread's event loop; a display that
// breaks later leaves the surfaces drawing nowhere, never a crash. `problem` is told when the compositor does not
// answer the connection and when it breaks. Outlives every surface it mapped. Main thread only.
std::unique_ptr<LayerShell> makeWaylandLayerShell(std::function<void(const std::string& problem)> problem);

} // namespace pelmix
