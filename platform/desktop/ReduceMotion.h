// The desktop's reduce-motion setting.
#pragma once

namespace pelmix {

// GNOME's org.gnome.desktop.interface enable-animations, read through GSettings on each call: animations off means
// reduce motion. Off when the schema is not installed.
bool desktopReducesMotion();

} // namespace pelmix
