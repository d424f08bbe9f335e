// The secondary-click menu of one zone of a zone map: every action that needs no further choice in one step, and
// a way into the settings window to pick an application or a Shortcut for the zone. Keeps no state: the zone's
// current action is read when the menu is filled.
#pragma once

#include "app/AppModel.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace pelmix {

// One entry of the menu, before it becomes a QAction.
struct ZoneMenuItem {
    enum class Role { header, action, divider, chooseApp, chooseShortcut };
    Role role;
    QString title;
    std::string symbol;             // none for the header and the divider
    std::optional<ActionKind> kind; // the kind an action item stores
    bool operator==(const ZoneMenuItem&) const = default;
};

// The menu of zone `zone` (0-based) whose action is now of kind `current`, top to bottom.
std::vector<ZoneMenuItem> zoneMenuItems(std::int64_t zone, ActionKind current);

class ZoneActionMenu {
public:
    // `dismiss` closes whatever the menu was opened from (the menu panel closes itself) before the settings
    // window opens.
    ZoneActionMenu(AppModel& app, std::int64_t zone, std::function<void()> dismiss = nullptr);

    // Adds the items to `menu`. Action items are named "zoneAction.<kind>", the other two "zoneAction.openApp"
    // and "zoneAction.runShortcut".
    void fill(QMenu& menu) const;

private:
    AppModel& app_;
    std::int64_t zone_;
    std::function<void()> dismiss_;
};

} // namespace pelmix
