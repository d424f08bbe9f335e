// A switcher segment as assistive technologies see it: a button named after its profile that carries the selected
// state while that profile is active (the choice of a segmented control, not a check box that toggles).
#pragma once

class QWidget;

namespace pelmix {

// Tells assistive technologies that the segment's selected state changed.
void announceSelection(QWidget& segment);
// Installs the accessibility factory for ProfileSegment; harmless to call again.
void installSegmentAccessibility();

} // namespace pelmix
