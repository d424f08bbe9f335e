// Monospaced (tabular) digits whatever the font's own figures: each digit is drawn centred in a cell as wide as
// the font's widest digit, so a running time keeps its width and its digits stay in place as they change.
#pragma once

#include <QFontMetricsF>
#include <QRectF>
#include <QString>

class QPainter;

namespace pelmix {

// The width of `text` with every digit taking the widest digit's advance.
double tabularWidth(const QFontMetricsF& metrics, const QString& text);
// Draws one line of `text` in the painter's font and pen at the top of `box`, centred horizontally.
void drawTabularCentred(QPainter& painter, const QRectF& box, const QString& text);

} // namespace pelmix
