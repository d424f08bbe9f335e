// The zone map as assistive technologies see it: one container, "Zones on your screen", with one button per zone.
#pragma once

namespace pelmix {

// Installs the accessibility factory for DisplayMap; harmless to call again.
void installDisplayMapAccessibility();

} // namespace pelmix
