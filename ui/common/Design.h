// The spacing, colours and animations that every window, panel and overlay shares, so they look and move alike.
// Lengths are device-independent pixels.
#pragma once

#include "ui/common/Curves.h"

#include <QColor>

namespace pelmix::design {

namespace space {
inline constexpr double xs = 4;
inline constexpr double s = 8;
inline constexpr double m = 12;
inline constexpr double l = 20;
inline constexpr double xl = 32;
} // namespace space

// The backdrop of full-screen surfaces and of the zone map's screen: a near-black with a faint blue cast.
QColor screen();
// Thin separating lines and outlines on dark surfaces.
QColor hairline();

namespace Motion {
// Quick, with a slight overshoot: the feedback capsule, the calibration HUD and meters, a zone's hover.
inline constexpr Spring feedback{0.12, 0.85};
// Changes of state without overshoot: headers, the tap stage, a zone's selection, profile lists.
inline constexpr Spring state{0.25, 1.0};
// Overlays and calibration stages coming in.
inline constexpr Spring overlayIn{0.3, 1.0};
// Seconds the zone ripple takes to expand and fade, with an ease-out.
inline constexpr double ripple = 0.55;
} // namespace Motion

} // namespace pelmix::design
