/*
 * Builds the menu that picks what a zone does, in two steps: zoneMenuItems lists the entries as
 * plain data, and fill turns them into QMenu actions. Picking a direct action sets it on the app
 * model at once; the two entries after the divider open the settings for that zone and kind
 * instead.
 */
#include "ui/menu/ZoneActionMenu.h"

#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"
#include "ui/common/Text.h"

#include <QIcon>
#include <QMenu>

namespace pelmix {

// `zone` counts from 0 and the header from 1, so zone 0 reads "Zone 1".
std::vector<ZoneMenuItem> zoneMenuItems(std::int64_t zone, ActionKind current) {
    std::vector<ZoneMenuItem> items;
    items.push_back({ZoneMenuItem::Role::header, QStringLiteral("Zone %1").arg(zone + 1), {}, std::nullopt});
    for (ActionKind kind : allActionKinds()) {
        // A kind that needs a choice gets no row from this loop, so a new one needs its own entry
        // below the divider.
        if (needsChoice(kind))
            continue;
        const std::string symbolName = kind == current ? "checkmark" : std::string(symbol(kind));
        items.push_back({ZoneMenuItem::Role::action, qtext(title(kind)), symbolName, kind});
    }
    items.push_back({ZoneMenuItem::Role::divider, {}, {}, std::nullopt});
    items.push_back({ZoneMenuItem::Role::chooseApp, QStringLiteral("Open App…"), {}, ActionKind::openApp});
    items.push_back({ZoneMenuItem::Role::chooseShortcut, QStringLiteral("Run Shortcut…"), {}, ActionKind::runShortcut});
    return items;
}

ZoneActionMenu::ZoneActionMenu(AppModel& app, std::int64_t zone, std::function<void()> dismiss)
    : app_(app), zone_(zone), dismiss_(std::move(dismiss)) {}

namespace {

QIcon menuIcon(const std::string& name, const QPalette& palette) {
    QIcon icon;
    for (int side : {16, 32})
        icon.addPixmap(symbolPixmap(name, primaryColor(palette), side));
    return icon;
}

} // namespace

void ZoneActionMenu::fill(QMenu& menu) const {
    // The slots capture these copies and not `this`, so they work after the ZoneActionMenu is
    // gone; the app model must still be alive.
    AppModel* app = &app_;
    const std::int64_t zone = zone_;
    const auto dismiss = dismiss_;
    // The current kind is read here, so the checkmark is as of this call. Entries are appended:
    // filling the same menu twice doubles them.
    for (const ZoneMenuItem& item : zoneMenuItems(zone, app_.action(zone).kind)) {
        switch (item.role) {
        case ZoneMenuItem::Role::header:
            menu.addSection(item.title)->setObjectName("zoneAction.header");
            break;
        case ZoneMenuItem::Role::divider:
            menu.addSeparator();
            break;
        case ZoneMenuItem::Role::action: {
            QAction* action = menu.addAction(menuIcon(item.symbol, menu.palette()), item.title);
            // Action and choose entries carry a kind; header and divider have none, so it must not
            // be dereferenced for them.
            const ActionKind kind = *item.kind;
            action->setObjectName(QStringLiteral("zoneAction.") + qtext(rawValue(kind)));
            QObject::connect(action, &QAction::triggered, &menu,
                             [app, zone, kind] { app->setAction(ZoneAction{.kind = kind}, zone); });
            break;
        }
        case ZoneMenuItem::Role::chooseApp:
        case ZoneMenuItem::Role::chooseShortcut: {
            QAction* action = menu.addAction(item.title);
            const ActionKind kind = *item.kind;
            action->setObjectName(QStringLiteral("zoneAction.") + qtext(rawValue(kind)));
            QObject::connect(action, &QAction::triggered, &menu, [app, zone, kind, dismiss] {
                // The zone's action is not changed here: the settings get the zone and the kind
                // picked.
                if (dismiss)
                    dismiss();
                app->showSettings(std::string("zones"), zone, kind);
            });
            break;
        }
        }
    }
}

} // namespace pelmix
