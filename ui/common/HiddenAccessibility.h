// Decoration that assistive technologies skip: the widget reports itself invisible, as a hidden widget does.
#pragma once

class QWidget;

namespace pelmix {

// Before anything asks for the widget's accessible interface (in its constructor).
void hideFromAccessibility(QWidget& widget);

} // namespace pelmix
