// Symbol images by the names the program uses ("eye.slash", "speaker.wave.3.fill"), drawn from bootstrap-icons
// SVGs compiled into the program. The SVGs paint in currentColor, which is replaced by the wanted colour before
// rendering. A name without a file draws the fallback symbol and is logged once.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QPainter;
class QRectF;

namespace pelmix {

// The symbol drawn for a name without a file (also what an unknown profile symbol shows).
inline constexpr std::string_view kFallbackSymbol = "laptopcomputer";

// The bootstrap-icons file (without ".svg") of a symbol name; none for a name without a row.
std::optional<QString> symbolFile(std::string_view name);
// Every row of the table: (symbol name, file).
const std::vector<std::pair<std::string_view, std::string_view>>& symbolTable();

// The SVG text of a symbol in the colour's red, green and blue; the fallback's for an unknown name.
QByteArray symbolSvg(std::string_view name, const QColor& color);

// The symbol rendered once in a picture of `pixels` (its shape fitted inside, centred), in the colour's red, green
// and blue, and kept: a view that redraws often draws this picture instead of rendering the SVG again.
QPixmap symbolPicture(std::string_view name, const QColor& color, QSize pixels);
// Paints the symbol as large as fits in `box`, centred, keeping its shape, from its picture at that size.
void paintSymbol(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color);
// The symbol in a square of `side` device-independent pixels, for labels and menus.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int side, qreal devicePixelRatio = 1.0);

} // namespace pelmix
