// The overlay as assistive technologies see it: the card's view is a group named by the title, with the elapsed
// line and each status row as one text element; the symbol-only view of the other screens is the same group
// without children.
#pragma once

namespace pelmix {

// Installs the accessibility factory for PrivacyOverlayView; harmless to call again.
void installPrivacyOverlayAccessibility();

} // namespace pelmix
