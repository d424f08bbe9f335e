/*
 * Lists the Shortcut names and hands the chosen one to a callback. The constructor shows a
 * spinner, load reads the names in the background, and the landing result replaces names_ and
 * refills the list. An unset names_ means that no read has landed yet, while an empty one means
 * that there are no Shortcuts; the two lead to different messages. Rows refer to names_ by
 * position, so names_ must not change without a fill right after it.
 */
#include "ui/settings/pickers/ShortcutPicker.h"

#include "engine/records/ZoneAction.h"
#include "platform/scheduler/Scheduler.h"
#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace pelmix {
namespace {

constexpr int kIndexRole = Qt::UserRole + 1;

} // namespace

ShortcutPicker::ShortcutPicker(PickerServices services, std::function<void(const std::string&)> choose,
                               std::function<void()> cancel, QWidget* parent)
    : PickerSheet("Choose a Shortcut", "Search shortcuts", std::move(cancel), parent), context_(services),
      choose_(std::move(choose)) {
    setObjectName("shortcutPicker");
    list()->setIconSize(QSize(16, 16));
    auto* open = new QPushButton("Open Shortcuts", this);
    open->setObjectName("picker.openShortcuts");
    open->setAutoDefault(false);
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("picker.refresh");
    // As with "Open Shortcuts", Return must not press this button in place of "Choose".
    refresh->setAutoDefault(false);
    leadingButtons()->addWidget(open);
    leadingButtons()->addWidget(refresh);
    connect(open, &QPushButton::clicked, this, [this] { context_.sources.openShortcutsFolder(); });
    connect(refresh, &QPushButton::clicked, this, [this] { load(); });
    showSpinner();
}

void ShortcutPicker::load() {
    // The reading function captures the sources and not the sheet, because it may still run after
    // the sheet is gone. The sources must therefore outlive a read under way.
    fetch<std::vector<std::string>>(
        context_.scheduler, context_.background, [&sources = context_.sources] { return sources.shortcuts(); },
        [this](std::vector<std::string> names) {
            // Both steps happen in one call on the main thread, so no click or key comes between
            // the new names and the rows that index them.
            names_ = std::move(names);
            fill();
        });
}

std::optional<std::string> ShortcutPicker::idOf(const QListWidgetItem* item) const {
    // The row keeps its name's place in the list: a name that is not valid UTF-8 does not survive the row's text.
    const auto i = item->data(kIndexRole).toULongLong();
    if (!names_ || i >= names_->size())
        return std::nullopt;
    return (*names_)[i];
}

bool ShortcutPicker::listed(const std::string& name) const {
    return names_ && std::find(names_->begin(), names_->end(), name) != names_->end();
}

void ShortcutPicker::fill() {
    beginFill();
    if (!names_) {
        showSpinner();
        // beginFill has set filling_; returning without clearing it would make selectionChanged
        // ignore the user from then on.
        stopFilling();
        return;
    }
    const QIcon glyph(symbolPixmap(symbol(ActionKind::runShortcut), primaryColor(palette()), 16, devicePixelRatioF()));
    const auto visible = matchingItems(*names_, search()->text().toStdString());
    for (std::size_t i : visible) {
        const QString name = QString::fromStdString((*names_)[i]);
        auto* item = new QListWidgetItem(glyph, name, list());
        // The position in names_, not the row number: "back" in {"Backup", "Lights", "Backlight"}
        // gives two rows that store 0 and 2.
        item->setData(kIndexRole, static_cast<qulonglong>(i));
        item->setSizeHint(QSize(0, 26));
        keepSelection(item, (*names_)[i]);
    }
    if (names_->empty())
        showMessage("No Shortcuts", "Make one in the Shortcuts folder, then choose it here.",
                    symbol(ActionKind::runShortcut));
    else if (visible.empty())
        showMessage(noResultsTitle(search()->text()));
    else
        showNothing();
    endFill();
}

void ShortcutPicker::queryChanged() {
    // Until the first names land, the spinner stays and there is nothing to filter; fill reads the
    // search text itself when they do.
    if (names_)
        fill();
}

void ShortcutPicker::chooseSelected() {
    // A Shortcut that a refresh no longer lists cannot be chosen.
    if (selection() && listed(*selection()))
        choose_(*selection());
}

// Needs no check against names_ as chooseSelected does, since the row was built from the present
// list and idOf returns nothing for a position outside it.
void ShortcutPicker::chooseItem(QListWidgetItem* item) {
    if (const auto name = idOf(item))
        choose_(*name);
}

} // namespace pelmix
