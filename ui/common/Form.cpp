/*
 * Builds settings forms out of nested layouts: a scrolling page holds sections, and a section
 * stacks a header, a rounded box of rows and a footer. Two families share these parts: FormSection
 * puts hairlines between its rows, while PaneSection separates them by spacing and adds its own
 * row and footer widgets. Widgets are often created without a parent and adopted by the layout
 * they join, so anything made visible before that needs a parent from the start. Colours and
 * symbols set during construction come from the palette at that moment, whereas the box and the
 * switch read it at each paint.
 */
#include "ui/common/Form.h"

#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/Glass.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmix {
namespace {

constexpr int kSectionGap = 18;
constexpr int kRowPadding = 10;
constexpr int kBoxRadius = 10;
constexpr int kSymbolSide = 18;

// The rounded box behind a section's rows: the palette's base colour with a hairline outline.
class SectionBox : public QFrame {
public:
    explicit SectionBox(QWidget* parent) : QFrame(parent) {
        setFrameShape(QFrame::NoFrame);
        setObjectName("formSectionBox");
        // Found by this mark even where the pane renames the box.
        setProperty("formSectionBox", true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so that the 1 px outline falls on whole pixels and is not cut off
        // at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = continuousRoundedRect(box, kBoxRadius);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(withOpacity(primaryColor(palette()), 0.12), 1));
        painter.drawPath(shape);
    }
};

QFrame* hairline() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // The line is nothing but its background, so it needs the fill switched on and its colour in
    // the Window role.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withOpacity(primaryColor(palette), 0.1));
    line->setPalette(palette);
    line->setObjectName("formHairline");
    return line;
}

} // namespace

QLabel* formSectionHeader(const QString& text, QWidget* parent) {
    auto* header = new QLabel(text, parent);
    header->setObjectName("formSectionHeader");
    header->setFont(styledFont(TextStyle::subheadline, QFont::DemiBold));
    header->setTextFormat(Qt::PlainText);
    header->setContentsMargins(kRowPadding + 2, 0, 0, 0);
    // An empty header is hidden, so the layout gives it neither height nor spacing. With text it
    // is shown at once, so the caller should pass a parent.
    header->setVisible(!text.isEmpty());
    return header;
}

QFrame* formSectionBox(QWidget* parent) {
    return new SectionBox(parent);
}

// The label keeps QLabel's automatic format, so text that looks like markup is rendered as such;
// secondaryLabel switches to plain text.
QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label->setPalette(palette);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = secondaryText(text, parent);
    label->setFont(styledFont(TextStyle::subheadline));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// QAbstractButton supplies the click, keyboard and checked-state handling; this class adds only
// the size and the painting.
ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {38, 22};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isChecked() ? accentColor(palette()) : withOpacity(primaryColor(palette()), 0.18);
    if (!isEnabled())
        fill = withOpacity(fill, 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(capsule(track));
    // The knob keeps 2 px clear of the track. At 38 × 22 the track is 36 × 20 and the knob 16
    // wide, with its left edge at 3 when off and at 19 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(withOpacity(Qt::black, 0.15), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(accentColor(palette()), 0.6), 2));
        painter.drawPath(capsule(track.adjusted(-0.5, -0.5, 0.5, 0.5)));
    }
}

FormRow::FormRow(const QString& title, const QString& subtitle, std::string_view symbol, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadding + 2, kRowPadding - 2, kRowPadding + 2, kRowPadding - 2);
    row->setSpacing(10);
    // Without a symbol no space is kept for one, so the texts begin at the row's left margin.
    if (!symbol.empty()) {
        auto* icon = new QLabel;
        icon->setObjectName("formRowSymbol");
        // Rendered at the widget's pixel ratio to stay sharp on dense screens; the accent colour
        // is fixed at this point.
        icon->setPixmap(symbolPixmap(symbol, accentColor(palette()), kSymbolSide, devicePixelRatioF()));
        icon->setFixedSize(kSymbolSide + 4, kSymbolSide + 4);
        icon->setAlignment(Qt::AlignCenter);
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // In the row from the start: a label without a parent that is made visible shows as a window of its own until
    // a layout takes it, and closes any popup open then, the tray's panel among them.
    title_ = new QLabel(title, this);
    title_->setObjectName("formRowTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    texts->addWidget(title_);
    subtitle_ = secondaryLabel(subtitle, this);
    subtitle_->setObjectName("formRowSubtitle");
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    // The texts take all spare width, which pushes the values added later to the right edge.
    row->addLayout(texts, 1);
    values_ = new QHBoxLayout;
    values_->setSpacing(10);
    row->addLayout(values_);
}

void FormRow::addValue(QWidget* value) {
    values_->addWidget(value, 0, Qt::AlignVCenter);
}

// Visibility follows the text, so a row closes up when its subtitle is emptied and grows again
// when it gets one.
void FormRow::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    header_ = formSectionHeader(header, this);
    column_->addWidget(header_);
    // Created without a parent, which is harmless here because nothing shows it before the column
    // adopts it.
    box_ = formSectionBox();
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(0);
    column_->addWidget(box_);
    footer_ = secondaryLabel(footer, this);
    footer_->setObjectName("formSectionFooter");
    footer_->setFont(styledFont(TextStyle::footnote));
    footer_->setContentsMargins(kRowPadding + 2, 0, kRowPadding + 2, 0);
    footer_->setVisible(!footer.isEmpty());
    column_->addWidget(footer_);
}

// Has to run before the new row is added: the first row finds the layout empty and gets no line.
// Three rows therefore fill five places, and a row's index in the layout is not its number.
void FormSection::addSeparatorIfNeeded() {
    if (rows_->count() > 0) {
        auto* line = hairline();
        line->setContentsMargins(kRowPadding + 2, 0, 0, 0);
        rows_->addWidget(line);
    }
}

FormRow* FormSection::addRow(const QString& title, const QString& subtitle, std::string_view symbol) {
    addSeparatorIfNeeded();
    auto* row = new FormRow(title, subtitle, symbol);
    rows_->addWidget(row);
    return row;
}

ToggleSwitch* FormSection::addSwitch(const QString& objectName, const QString& title, const QString& subtitle) {
    FormRow* row = addRow(title, subtitle);
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(objectName);
    toggle->setAccessibleName(title);
    // The switch never paints its text; the visible title is the row's label.
    toggle->setText(title);
    row->addValue(toggle);
    return toggle;
}

void FormSection::addWidget(QWidget* widget) {
    addSeparatorIfNeeded();
    // The holder gives a free-form widget the same margins as a FormRow, so it lines up with the
    // rows around it.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(kRowPadding + 2, kRowPadding - 2, kRowPadding + 2, kRowPadding - 2);
    layout->addWidget(widget);
    rows_->addWidget(holder);
}

// Passes an empty footer, so the base section's footer label stays hidden. The new object name
// replaces the one set by formSectionHeader, so lookups and style rules must use this one.
PaneSection::PaneSection(const QString& header, QWidget* parent) : FormSection(header, {}, parent) {
    headerLabel()->setObjectName("sectionHeader");
    rows()->setContentsMargins(12, 8, 12, 8);
    rows()->setSpacing(8);
}

// Both value and icon may be null and are then left out. Unlike in FormSection, the subtitle label
// exists only if there is text, so a row created without one has none to fill later.
QWidget* PaneSection::addRow(const QString& title, const QString& subtitle, QWidget* value, QWidget* icon) {
    auto* row = new QWidget(rows()->parentWidget());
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
    rows()->addWidget(row);
    return row;
}

void PaneSection::addWide(QWidget* widget) {
    rows()->addWidget(widget);
}

QLabel* PaneSection::setFooterText(const QString& text) {
    auto* label = secondaryText(text, this);
    label->setObjectName("sectionFooter");
    label->setFont(styledFont(TextStyle::footnote));
    setFooter(label);
    return label;
}

// Appends to the end of the column, below the box and the base section's hidden footer.
void PaneSection::setFooter(QWidget* footer) {
    column()->addWidget(footer);
}

FormPage::FormPage(QWidget* parent)
    : FormPage(
          Look{QMargins(int(design::space::l), int(design::space::m), int(design::space::l), int(design::space::l)),
               true},
          parent) {}

FormPage::FormPage(const Look& look, QWidget* parent) : QScrollArea(parent) {
    // The content follows the viewport's width, which makes long labels wrap instead of widening
    // the page.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    if (look.seeThrough)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName("formContent");
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(look.margins);
    sections_->setSpacing(kSectionGap);
    // Takes up the height left over, and must stay the last item because insertSection counts back
    // from it.
    sections_->addStretch(1);
    setWidget(content);
    // Must come after setWidget, which switches the content's background fill on; done earlier,
    // the page would stay opaque.
    if (look.seeThrough) {
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
    }
}

void FormPage::insertSection(QWidget* section) {
    // Before the closing stretch, so the sections stay at the top.
    sections_->insertWidget(sections_->count() - 1, section);
}

FormSection* FormPage::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header, footer);
    insertSection(section);
    return section;
}

// The holder comes with an empty layout, which replaceGroup needs, and keeps its place on the page
// while its contents are exchanged.
QWidget* FormPage::addGroup() {
    auto* holder = new QWidget(widget());
    (new QVBoxLayout(holder))->setContentsMargins(0, 0, 0, 0);
    insertSection(holder);
    return holder;
}

PaneColumn::PaneColumn(QWidget* parent) : FormPage(Look{QMargins(20, 16, 20, 20), false}, parent) {}

PaneSection* PaneColumn::addSection(const QString& header) {
    auto* section = new PaneSection(header, widget());
    insertSection(section);
    return section;
}

// Swaps the whole content of a holder made by addGroup and returns the column for the new
// sections. The holder must already have a layout.
QVBoxLayout* replaceGroup(QWidget* holder) {
    auto* outer = holder->layout();
    while (auto* item = outer->takeAt(0)) {
        if (auto* old = item->widget()) {
            // Hidden and detached at once, so the old content disappears and is no longer found
            // among the holder's children. Deletion waits for the event loop, since the call may
            // come from a signal of a widget inside that content.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it does not delete its widget.
        delete item;
    }
    auto* fresh = new QWidget(holder);
    auto* column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    // The page's own gap, so sections inside a group are spaced like those directly on a page.
    column->setSpacing(kSectionGap);
    outer->addWidget(fresh);
    return column;
}

} // namespace pelmix
