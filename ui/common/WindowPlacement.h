// Placing and raising the program's ordinary windows (settings, software update).
#pragma once

class QWidget;

namespace pelmix {

// Centres the window on the primary screen's available area.
void centreOnPrimaryScreen(QWidget& window);
// Shows the window (restoring it when minimised), raises it and asks for the keyboard focus.
void bringToFront(QWidget& window);

} // namespace pelmix
