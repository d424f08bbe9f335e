// Places items left to right at their ideal sizes and wraps them into rows: rows are left-aligned, each item is
// centred vertically in its row, and `spacing` separates neighbours in a row and rows from each other.
#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <vector>

namespace pelmix {

class FlowLayout : public QLayout {
public:
    struct Row {
        std::vector<int> items; // indices of the row's items, in order
        double width = 0;
        double height = 0;
    };

    explicit FlowLayout(double spacing = 6, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Breaks items of the given ideal sizes into rows no wider than `width`. An item wider than `width` still goes
    // into an empty row and the next one starts a new row; there is always at least one row.
    static std::vector<Row> arrange(const std::vector<QSizeF>& sizes, double width, double spacing);
    // The size the items need within `width` (infinite: one row); 0 × 0 without items.
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, double width, double spacing);

    double flowSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;

    double spacing_;
    QList<QLayoutItem*> items_;
};

} // namespace pelmix
