// The program's own widgets as layer-shell surfaces (platform/layers), in the sessions whose windows are those: a
// mirrored widget is never mapped by Qt; what it draws is rendered into its surface's buffers, one surface per
// output for the overlay, and the seat's buttons and keys on the surface reach the widget as Qt's events.
#pragma once

#include "platform/layers/LayerShell.h"

#include <QPoint>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace pelmix {

class LayerMirror;

class LayerSurfaces {
public:
    explicit LayerSurfaces(std::unique_ptr<LayerShell> shell);
    // Outlives every widget it mirrors.
    ~LayerSurfaces();
    LayerSurfaces(const LayerSurfaces&) = delete;
    LayerSurfaces& operator=(const LayerSurfaces&) = delete;

    // Whether the compositor answers and offers the layer shell. Connected once, on first use.
    bool available();

    // Makes `widget` (a top-level widget) appear as a layer surface on the output under `screen` (null: the
    // compositor's choice) while it is shown: it is marked so Qt never maps it, and every show, hide, repaint and
    // setSurfaceOpacity change is mirrored. The mirror is a child of the widget and goes with it. False when layer
    // surfaces are not available: the widget is left as it was. `anchor` (panel only): the point, in screen
    // coordinates, the panel opens next to; null: the top right corner.
    bool mirror(QWidget* widget, SurfaceRole role, QScreen* screen, QPoint anchor = {});

    // Where the panel mirrored on `widget` opens next: `anchor` (screen coordinates) picks the output's corner as at
    // mirror, and the panel is centred on it along the bar, inside the output. Taken at its next show.
    void setAnchor(QWidget* widget, QPoint anchor);

    // Where the seat's pointer is (LayerShell::locatePointer); nullopt at once when layer surfaces are not
    // available.
    void locatePointer(std::function<void(std::optional<QPoint>)> located, std::chrono::milliseconds patience);

private:
    friend class LayerMirror;

    std::unique_ptr<LayerShell> shell_;
    std::vector<LayerMirror*> mirrors_;
};

// The window opacity of `widget` (0–1): on a mirrored widget the mirror draws it (Qt's Wayland plugin has no
// window opacity and says so on every change); on any other, QWidget::setWindowOpacity.
void setSurfaceOpacity(QWidget* widget, double opacity);

} // namespace pelmix
