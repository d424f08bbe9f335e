// The desktop's reduce-motion setting, read when a view draws.
#pragma once

#include "platform/desktop/ReduceMotion.h"

#include <functional>

namespace pelmix {

// Tells whether motion is to be reduced; views take one so tests can choose.
using ReduceMotion = std::function<bool()>;

// The desktop's own setting (platform/desktop).
inline ReduceMotion systemReduceMotion() {
    return [] { return desktopReducesMotion(); };
}

} // namespace pelmix
