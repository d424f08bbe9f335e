// Reaching the Wayland display with bounds: libwayland's own connect blocks while the compositor does not accept,
// and its roundtrip waits without limit for an answer.
#pragma once

#include <string>

struct wl_display;

namespace pelmix {

// How long the program waits for the compositor to accept a connection, and for a roundtrip, before it takes the
// display for one that does not answer: a compositor answers in milliseconds...
constexpr double kWaylandAnswerSeconds = 2.0;
// ...except the first time on a connection: KWin 5.27 reads the whole executable of a new client, twice, before it
// answers it (3.4 s for this program's 80 MB test build on a machine with 8 cores).
constexpr double kWaylandFirstAnswerSeconds = 10.0;

// The display the environment names, as libwayland finds it: the connected descriptor $WAYLAND_SOCKET, else
// $WAYLAND_DISPLAY (default "wayland-0") as an absolute path or a name in $XDG_RUNTIME_DIR, connected within
// `seconds`. Null, with why in `problem`, when it cannot be reached.
wl_display* connectWaylandDisplay(double seconds, std::string* problem);

// wl_display_roundtrip with a bound: sends a sync and handles the default queue's events until its answer comes.
// False when it did not come within `seconds` or the connection broke.
bool roundtripWithin(wl_display* display, double seconds);

} // namespace pelmix
