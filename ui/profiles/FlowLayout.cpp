/*
 * Breaks the items' size hints into rows and both measures and places them from the same
 * row-breaking step, so the height reported for a width is the one that placement at that width
 * needs. Hints are read afresh on each pass rather than stored, so a changed item counts from the
 * next pass on. Added items belong to the layout until they are taken out or it is destroyed.
 */
#include "ui/profiles/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmix {

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    // The measuring and placing below leave contents margins out of account, so these have to be
    // zero.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

std::vector<FlowLayout::Row> FlowLayout::arrange(const std::vector<QSizeF>& sizes, double width, double spacing) {
    std::vector<Row> rows(1);
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSizeF size = sizes[static_cast<std::size_t>(i)];
        // Widths 40, 50 and 30 with spacing 6 in a width of 100: the first two make 96, the third
        // would make 132 and opens a new row. Testing for an empty row first keeps an item wider
        // than the limit from leaving a blank row before it.
        if (!rows.back().items.empty() && rows.back().width + spacing + size.width() > width)
            rows.emplace_back();
        Row& row = rows.back();
        if (!row.items.empty())
            row.width += spacing;
        row.items.push_back(i);
        row.width += size.width();
        row.height = std::max(row.height, size.height());
    }
    return rows;
}

QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes, double width, double spacing) {
    if (sizes.empty())
        return {0, 0};
    const std::vector<Row> rows = arrange(sizes, width, spacing);
    double w = 0;
    // One gap fewer than there are rows: three rows of height 20 with spacing 6 need 72.
    double h = spacing * static_cast<double>(rows.size() - 1);
    for (const Row& row : rows) {
        w = std::max(w, row.width);
        h += row.height;
    }
    return {w, h};
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    // An empty item, such as a hidden widget, stays in the list as 0 × 0 so that row indices keep
    // matching items_.
    for (QLayoutItem* item : items_)
        sizes.emplace_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(sizeThatFits(idealSizes(), width, spacing_).height()));
}

QSize FlowLayout::sizeHint() const {
    const QSizeF size = sizeThatFits(idealSizes(), std::numeric_limits<double>::infinity(), spacing_);
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item; the height follows the width through heightForWidth.
    int w = 0;
    for (QLayoutItem* item : items_)
        w = std::max(w, item->sizeHint().width());
    return {w, 0};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QSizeF> sizes = idealSizes();
    double y = rect.top();
    for (const Row& row : arrange(sizes, rect.width(), spacing_)) {
        double x = rect.left();
        for (int i : row.items) {
            const QSizeF size = sizes[static_cast<std::size_t>(i)];
            const double top = y + (row.height - size.height()) * 0.5;
            items_.at(i)->setGeometry(QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(top)),
                                            static_cast<int>(size.width()), static_cast<int>(size.height())));
            x += size.width() + spacing_;
        }
        y += row.height + spacing_;
    }
}

} // namespace pelmix
