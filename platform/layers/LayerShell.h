// The program's own windows as layer-shell surfaces, on compositors that offer zwlr_layer_shell_v1 (wlroots ones,
// KWin): Qt 6.4 puts every window in the xdg-shell, where the compositor tiles, focuses and moves it with the
// workspace. A mirrored widget is never mapped by Qt; what it draws is rendered into shared-memory buffers of
// surfaces on a Wayland connection of our own, one per output for the overlay.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace pelmix {

enum class SurfaceRole {
    // The Privacy Guard overlay: the overlay layer of its output, the whole output, above bars; takes the pointer
    // and never the keyboard.
    overlay,
    // The tap feedback: the overlay layer, the whole output; click-through and never focused.
    feedback,
    // The tray's panel: the top layer, anchored at the corner `anchor` is nearest to, beside the bars; takes the
    // pointer and the keyboard while it is up (Escape closes it).
    panel,
};

// Set once at start from the session's window choices; off by default (and in tests that do not ask for it).
void useLayerSurfaces(bool enabled);
// Whether layer surfaces are used: asked for, Qt runs on a Wayland display, and its compositor offers the layer
// shell. Connected once, on first use.
bool layerSurfacesAvailable();

// Makes `widget` (a top-level widget) appear as a layer surface on the output under `screen` (null: the
// compositor's choice) while it is shown: it is marked so Qt never maps it, and every show, hide, repaint and
// setSurfaceOpacity change is mirrored. The mirror is a child of the widget and goes with it. False when layer
// surfaces are not available: the widget is left as it was. `anchor` (panel only): the point, in screen
// coordinates, the panel opens next to; null: the top right corner.
bool mirrorOnLayerSurface(QWidget* widget, SurfaceRole role, QScreen* screen, QPoint anchor = {});

// Where the panel mirrored on `widget` opens next: `anchor` (screen coordinates) picks the output's corner as at
// mirrorOnLayerSurface, and the panel is centred on it along the bar, inside the output. Taken at its next show.
void setLayerSurfaceAnchor(QWidget* widget, QPoint anchor);

// Where the seat's pointer is, in screen coordinates, told to `located` once. The compositor tells a client of the
// pointer only over the client's own surfaces: a transparent surface covers every output, its bars too, until the
// compositor says the pointer is on it, for at most `patience`. Nullopt when it did not say in time, or without
// layer surfaces or a pointer. A later call ends an earlier one still waiting, which gets nullopt.
void locatePointer(std::function<void(std::optional<QPoint>)> located, std::chrono::milliseconds patience);

// The window opacity of `widget` (0–1): on a mirrored widget the mirror draws it (Qt's Wayland plugin has no
// window opacity and says so on every change); on any other, QWidget::setWindowOpacity.
void setSurfaceOpacity(QWidget* widget, double opacity);

} // namespace pelmix
