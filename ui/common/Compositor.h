// Whether the desktop composites windows, so a translucent window shows what lies below it.
#pragma once

namespace pelmix {

// On X11: some client owns the compositing-manager selection _NET_WM_CM_S<screen> (EWMH). Other platforms
// (Wayland, the offscreen platform) always blend translucent windows. Asked afresh on each call, since a
// compositor may start or stop at any time.
bool compositorActive();

} // namespace pelmix
