/*
 * Builds the sheet and runs what its pickers have in common: the message over the list, the
 * keyboard, the selection and the single report of a cancellation. The first showing calls the
 * picker's load; the picker then adds its rows between beginFill and endFill. The selection is
 * remembered as an id in selection_, apart from the rows, because every fill destroys them.
 * filling_ separates selection changes caused by a refill from those the user makes, and only the
 * latter change selection_.
 */
#include "ui/settings/pickers/PickerSheet.h"

#include "ui/common/Buttons.h"
#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace pelmix {

// Calls none of the pure virtual methods, since the derived picker does not exist yet. The
// connections reach them through lambdas that run later, and loading waits for showEvent.
PickerSheet::PickerSheet(const QString& title, const QString& prompt, std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), cancel_(std::move(cancel)) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedSize(420, 520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    search_ = new QLineEdit(this);
    search_->setObjectName("picker.search");
    search_->setPlaceholderText(prompt);
    search_->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 8);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);

    list_ = new QListWidget(this);
    list_->setObjectName("picker.list");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height, as a picker may mix headings with items of a set size.
    list_->setUniformItemSizes(false);
    list_->setFrameShape(QFrame::NoFrame);
    column->addWidget(list_, 1);

    // The message sits over the list's middle and lets clicks through to it.
    overlay_ = new QWidget(list_->viewport());
    overlay_->setObjectName("picker.message");
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Not the viewport's Base role, under which labels paint with Text and the secondary colour never shows.
    overlay_->setBackgroundRole(QPalette::Window);
    auto* messageColumn = new QVBoxLayout(overlay_);
    messageColumn->setAlignment(Qt::AlignCenter);
    spinner_ = new QProgressBar(overlay_);
    spinner_->setObjectName("picker.spinner");
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedWidth(120);
    messageSymbol_ = new QLabel(overlay_);
    messageSymbol_->setObjectName("picker.messageSymbol");
    messageSymbol_->setAlignment(Qt::AlignCenter);
    messageTitle_ = new QLabel(overlay_);
    messageTitle_->setObjectName("picker.messageTitle");
    messageTitle_->setFont(styledFont(TextStyle::title3, QFont::Bold));
    messageTitle_->setAlignment(Qt::AlignCenter);
    messageText_ = new QLabel(overlay_);
    messageText_->setObjectName("picker.messageText");
    messageText_->setAlignment(Qt::AlignCenter);
    messageText_->setWordWrap(true);
    QPalette secondary = messageText_->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(palette()));
    messageText_->setPalette(secondary);
    messageColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    messageColumn->addWidget(messageSymbol_);
    messageColumn->addWidget(messageTitle_);
    messageColumn->addWidget(messageText_);
    // The message covers the list's viewport at whatever size the sheet's layout gives it.
    list_->viewport()->installEventFilter(this);
    // Hidden explicitly, the overlay stays hidden when the sheet and its other children are shown,
    // until showSpinner or showMessage asks for it.
    showNothing();

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->setSpacing(buttonSpacing(*this));
    leading_ = new QHBoxLayout;
    leading_->setSpacing(buttonSpacing(*this));
    buttons->addLayout(leading_);
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton("Cancel", this);
    cancelButton->setObjectName("picker.cancel");
    // A dialog's buttons are auto-default unless told otherwise, and Return would then press
    // "Cancel" when it has the focus. Return is meant for "Choose".
    cancelButton->setAutoDefault(false);
    choose_ = new QPushButton("Choose", this);
    choose_->setObjectName("picker.choose");
    choose_->setDefault(true);
    choose_->setEnabled(false);
    buttons->addWidget(cancelButton);
    buttons->addWidget(choose_);
    column->addLayout(buttons);

    connect(cancelButton, &QPushButton::clicked, this, &PickerSheet::reject);
    connect(choose_, &QPushButton::clicked, this, [this] { chooseSelected(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { queryChanged(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { chooseItem(item); });
    search_->installEventFilter(this);
    search_->setFocus();
}

void PickerSheet::showNothing() {
    overlay_->hide();
}

void PickerSheet::showSpinner() {
    spinner_->show();
    messageSymbol_->hide();
    messageTitle_->hide();
    messageText_->hide();
    // No layout manages the overlay, so it takes the viewport's present size here, and eventFilter
    // follows later changes.
    overlay_->resize(list_->viewport()->size());
    overlay_->show();
}

// Sets or hides every part of the overlay, so nothing is left over from an earlier spinner or
// message. Without a symbol the label keeps its old pixmap but is hidden; an empty description
// hides its label too.
void PickerSheet::showMessage(const QString& title, const QString& description, std::string_view symbol) {
    spinner_->hide();
    messageSymbol_->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    if (!symbol.empty())
        messageSymbol_->setPixmap(symbolPixmap(symbol, secondaryColor(palette()), 40, devicePixelRatioF()));
    messageSymbol_->setVisible(!symbol.empty());
    messageTitle_->setText(title);
    messageTitle_->show();
    messageText_->setText(description);
    messageText_->setVisible(!description.isEmpty());
    overlay_->resize(list_->viewport()->size());
    overlay_->show();
}

QString PickerSheet::noResultsTitle(const QString& query) {
    return QString("No Results for “%1”").arg(query);
}

bool PickerSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        overlay_->resize(list_->viewport()->size());
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only plain Down and Up are taken from the search field, and returning true keeps them
        // from it. With a modifier held they go on to the field, as does every other key.
        if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            stepSelection(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PickerSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flag is set before load runs, so showing the sheet again, after it was hidden for
    // example, starts no second read.
    if (!std::exchange(loadStarted_, true))
        load();
}

void PickerSheet::reject() {
    // Report once, before the sheet goes: whoever opened it closes it in the callback.
    if (auto cancel = std::exchange(cancel_, nullptr))
        cancel();
    QDialog::reject();
}

void PickerSheet::beginFill() {
    // Must come before clear(): removing the selected row can signal a selection change, which
    // selectionChanged has to ignore. Pointers to earlier rows are invalid after this.
    filling_ = true;
    list_->clear();
}

// Call it for each row as it is added. The signal it causes is ignored while filling_ is set, and
// selection_ already holds this id.
void PickerSheet::keepSelection(QListWidgetItem* item, const std::string& id) {
    if (selection_ && *selection_ == id)
        item->setSelected(true);
}

void PickerSheet::endFill() {
    filling_ = false;
    list_->doItemsLayout(); // rows at once, not at the next turn of the event loop
    // Set here because selectionChanged was silent during the fill. The button follows the
    // remembered id, not a visible row, so it stays enabled while the query hides the selection.
    choose_->setEnabled(selection_.has_value());
}

void PickerSheet::stepSelection(int step) {
    std::vector<QListWidgetItem*> rows;
    int at = -1;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (item->isHidden() || !(item->flags() & Qt::ItemIsSelectable) || !(item->flags() & Qt::ItemIsEnabled))
            continue;
        // at is the place among the selectable rows only, so headings do not count as steps.
        if (item->isSelected())
            at = int(rows.size());
        rows.push_back(item);
    }
    if (rows.empty())
        return;
    // Clamped, not wrapped: with three rows and the last selected, Down gives clamp(3, 0, 2) = 2
    // and stays there. With no selected row, Up and Down both go to the first.
    const int next = at < 0 ? 0 : std::clamp(at + step, 0, int(rows.size()) - 1);
    // Making the row current also selects it, and the resulting signal lets selectionChanged store
    // its id.
    list_->setCurrentItem(rows[std::size_t(next)]);
    list_->scrollToItem(rows[std::size_t(next)]);
}

void PickerSheet::selectionChanged() {
    if (filling_)
        return; // a query that hides the selected row keeps the selection
    const auto items = list_->selectedItems();
    // An empty selection leaves the remembered id as it was.
    if (!items.isEmpty())
        selection_ = idOf(items.front());
    choose_->setEnabled(selection_.has_value());
}

} // namespace pelmix
