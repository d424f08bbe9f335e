// The prominent button every window uses for its main action: white text on the accent colour (darkened where
// white would not read on it), darker while pressed, and plainly dimmed while disabled.
#pragma once

class QPushButton;

namespace pelmix {

void makeProminent(QPushButton* button);

} // namespace pelmix
