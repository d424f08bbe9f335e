// The prominent button every window uses for its main action: white text on the accent colour (darkened where
// white would not read on it), darker while pressed, and plainly dimmed while disabled.
#pragma once

class QPushButton;
class QWidget;

namespace pelmix {

void makeProminent(QPushButton* button);

// The style's horizontal spacing between two push buttons side by side in `widget`. A row nested in a layout
// without spacing inherits none, so a row of buttons sets this itself.
int buttonSpacing(const QWidget& widget);

} // namespace pelmix
