/*
 * Builds the form from nested layouts: a column inside the scroll area holds sections and group
 * holders, and each section stacks its header, box and footer, with the rows in a second layout
 * inside the box. New entries go in just above a stretch that stays last in the column. A group
 * holder keeps its place there while replaceGroup swaps what is inside it, so a group can change
 * without moving to another position.
 */
#include "ui/settings/TrainingPaneSection.h"

#include "ui/common/Colors.h"
#include "ui/common/Form.h"
#include "ui/common/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelmix {

QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label->setPalette(palette);
    return label;
}

// Members are initialized in the order the header declares them, and rows_ needs box_ to exist, so
// box_ must stay declared before it.
PaneSection::PaneSection(const QString& header, QWidget* parent)
    : QWidget(parent), header_(formSectionHeader(header, this)), box_(formSectionBox(this)),
      rows_(new QVBoxLayout(box_)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    // The same header and box as every other pane's sections.
    header_->setObjectName("sectionHeader");
    layout_->addWidget(header_);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    layout_->addWidget(box_);
}

QWidget* PaneSection::addRow(const QString& title, const QString& subtitle, QWidget* value, QWidget* icon) {
    auto* row = new QWidget(box_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    if (icon)
        line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setObjectName("rowTitle");
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* second = secondaryText(subtitle, row);
        second->setObjectName("rowSubtitle");
        second->setFont(styledFont(TextStyle::footnote));
        texts->addWidget(second);
    }
    line->addLayout(texts, 1);
    if (value)
        line->addWidget(value, 0, Qt::AlignVCenter | Qt::AlignRight);
    rows_->addWidget(row);
    return row;
}

void PaneSection::addWide(QWidget* widget) {
    rows_->addWidget(widget);
}

QLabel* PaneSection::setFooterText(const QString& text) {
    auto* label = secondaryText(text, this);
    label->setObjectName("sectionFooter");
    label->setFont(styledFont(TextStyle::footnote));
    setFooter(label);
    return label;
}

void PaneSection::setFooter(QWidget* footer) {
    layout_->addWidget(footer);
}

PaneColumn::PaneColumn(QWidget* parent) : QScrollArea(parent) {
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(18);
    // Takes up spare height so the sections keep to the top, and stays the last item: with two
    // sections count() is 3, and the next one goes in at index 2.
    column_->addStretch(1);
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

PaneSection* PaneColumn::addSection(const QString& header) {
    auto* section = new PaneSection(header, widget());
    column_->insertWidget(column_->count() - 1, section);
    return section;
}

QWidget* PaneColumn::addGroup() {
    auto* holder = new QWidget(widget());
    (new QVBoxLayout(holder))->setContentsMargins(0, 0, 0, 0);
    column_->insertWidget(column_->count() - 1, holder);
    return holder;
}

// The holder must already have a layout, as addGroup gives it. Deleting a layout item leaves its
// widget alive, so the widget is detached and deleted separately; detaching it at once keeps a
// search through the holder from finding old content.
QVBoxLayout* replaceGroup(QWidget* holder) {
    auto* outer = holder->layout();
    while (auto* item = outer->takeAt(0)) {
        if (auto* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    auto* fresh = new QWidget(holder);
    auto* column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    // The same gap as between the sections of the pane's column.
    column->setSpacing(18);
    outer->addWidget(fresh);
    return column;
}

} // namespace pelmix
