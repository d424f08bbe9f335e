/*
 * Fills the sheet's list with the desktop's applications and hands the chosen one to a callback.
 * load starts a background read, setApps stores what it brings, and fill rebuilds all rows from
 * apps_; a changed query only runs fill again, with no new read. Each application row carries its
 * bundleID, by which the base class finds the selected row again after a refill and chooseItem
 * finds the full record in apps_.
 */
#include "ui/settings/pickers/AppPicker.h"

#include "platform/scheduler/Scheduler.h"
#include "ui/common/AppIcons.h"
#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace pelmix {
namespace {

constexpr int kIDRole = Qt::UserRole + 1;

QListWidgetItem* sectionHeader(QListWidget* list, const QString& title) {
    auto* item = new QListWidgetItem(title, list);
    // Without flags the heading is neither selectable nor enabled, so it cannot become the
    // selection and stepSelection passes over it.
    item->setFlags(Qt::NoItemFlags);
    item->setFont(styledFont(TextStyle::subheadline, QFont::DemiBold));
    item->setForeground(secondaryColor(list->palette()));
    return item;
}

} // namespace

AppPicker::AppPicker(PickerServices services, std::function<void(const AppInfo&)> choose, std::function<void()> cancel,
                     QWidget* parent)
    : PickerSheet("Choose an App", "Search apps", std::move(cancel), parent), context_(services),
      choose_(std::move(choose)) {
    setObjectName("appPicker");
    list()->setIconSize(QSize(22, 22));
    list()->setSpacing(1);
}

void AppPicker::load() {
    // catalogue() itself runs here, on the calling thread; only the function it returns goes to
    // the background.
    fetch<std::vector<AppInfo>>(context_.scheduler, context_.background, context_.sources.catalogue(),
                                [this](std::vector<AppInfo> apps) { setApps(std::move(apps)); });
}

void AppPicker::setApps(std::vector<AppInfo> apps) {
    apps_ = std::move(apps);
    fill();
}

void AppPicker::fill() {
    beginFill();
    std::vector<std::string> names;
    names.reserve(apps_.size());
    for (const AppInfo& app : apps_)
        names.push_back(app.name);
    const auto visible = matchingItems(names, search()->text().toStdString());
    const QIcon noIcon(symbolPixmap("app", secondaryColor(palette()), list()->iconSize().width(), devicePixelRatioF()));
    // Two passes put the running applications first, each group in catalogue order. A heading
    // comes with its group's first match, so a group without matches has none: for "ed", a running
    // Editor and an idle Media give Running, Editor, Applications, Media.
    for (bool running : {true, false}) {
        bool headed = false;
        for (std::size_t i : visible) {
            const AppInfo& app = apps_[i];
            if (app.isRunning != running)
                continue;
            if (!headed) {
                sectionHeader(list(), running ? "Running" : "Applications");
                headed = true;
            }
            auto* item = new QListWidgetItem(QString::fromStdString(app.name), list());
            item->setData(kIDRole, QString::fromStdString(app.bundleID));
            // An application without an icon shows the generic one, so its name starts where every other does.
            const QIcon icon = context_.icons.icon(app.bundleID);
            item->setIcon(icon.isNull() ? noIcon : icon);
            item->setSizeHint(QSize(0, 28));
            keepSelection(item, app.bundleID);
        }
    }
    // An empty apps_ brings no message, so a query typed before the catalogue lands is not
    // answered with "No Results".
    if (!apps_.empty() && visible.empty())
        showMessage(noResultsTitle(search()->text()));
    else
        showNothing();
    endFill();
}

void AppPicker::queryChanged() {
    fill();
}

std::optional<std::string> AppPicker::idOf(const QListWidgetItem* item) const {
    return item->data(kIDRole).toString().toStdString();
}

// Searches apps_ and not the rows, so a selected application that the query hides can still be
// chosen. An id the catalogue lacks chooses nothing.
void AppPicker::chooseSelected() {
    if (!selection())
        return;
    for (const AppInfo& app : apps_)
        if (app.bundleID == *selection()) {
            choose_(app);
            return;
        }
}

void AppPicker::chooseItem(QListWidgetItem* item) {
    const std::string id = item->data(kIDRole).toString().toStdString();
    for (const AppInfo& app : apps_)
        if (app.bundleID == id) {
            choose_(app);
            return;
        }
}

} // namespace pelmix
