/*
 * Measures and draws a line whose digits take equal cells while other text keeps its natural
 * advance. Both split the text through the same forEachPiece, so the width used for centring
 * equals the sum of the steps taken while drawing.
 */
#include "ui/common/TabularDigits.h"

#include <QPainter>

#include <algorithm>

namespace pelmix {
namespace {

double digitCell(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    return widest;
}

// Runs of non-digits keep their own shaping; each digit is one cell.
template <typename Emit> void forEachPiece(const QString& text, Emit emit) {
    qsizetype start = 0;
    // Runs one step past the last character so that a closing run of non-digits is emitted too: "9
    // min" gives "9" and " min".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (end || text[i].isDigit()) {
            if (i > start)
                emit(text.mid(start, i - start), false);
            if (!end)
                emit(text.mid(i, 1), true);
            start = i + 1;
        }
    }
}

} // namespace

double tabularWidth(const QFontMetricsF& metrics, const QString& text) {
    const double cell = digitCell(metrics);
    double width = 0;
    forEachPiece(text,
                 [&](const QString& piece, bool digit) { width += digit ? cell : metrics.horizontalAdvance(piece); });
    return width;
}

void drawTabularCentred(QPainter& painter, const QRectF& box, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const double cell = digitCell(metrics);
    double x = box.center().x() - tabularWidth(metrics, text) / 2;
    // drawText places text by its baseline, so the ascent is added to bring the top of the line to
    // the top of the box.
    const double baseline = box.top() + metrics.ascent();
    forEachPiece(text, [&](const QString& piece, bool digit) {
        const double advance = metrics.horizontalAdvance(piece);
        const double width = digit ? cell : advance;
        // A digit is shifted by half its cell's spare width: an advance of 6 in a cell of 8 starts
        // 1 further right. Other pieces have no spare width and are not shifted.
        painter.drawText(QPointF(x + (width - advance) / 2, baseline), piece);
        x += width;
    });
}

} // namespace pelmix
