// The desktop's reduce-motion setting, read when a view draws.
#pragma once

#include <functional>

namespace pelmix {

// Tells whether motion is to be reduced; views take one so tests can choose.
using ReduceMotion = std::function<bool()>;

// GNOME's org.gnome.desktop.interface enable-animations, read through GSettings: animations off means reduce
// motion. Off when the schema is not installed.
bool systemReducesMotion();
ReduceMotion systemReduceMotion();

} // namespace pelmix
