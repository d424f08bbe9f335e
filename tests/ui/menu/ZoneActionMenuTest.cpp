// The zone action menu: its items for a zone's current action, and what choosing each does to the configuration
// and the settings window.
#include "ui/menu/ZoneActionMenu.h"
#include "tests/ui/Grabs.h"
#include "tests/ui/PanelFixture.h"

#include <QMenu>

namespace pelmix::test {
namespace {

class ZoneMenu : public PanelFixture {
protected:
    // Looks the item up by object name, not by its title, so the wording of the menu can change
    // without touching these tests. Null means that the menu has no such item.
    QAction* item(QMenu& menu, const char* name) {
        for (QAction* a : menu.actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    std::vector<std::string> events;
};

TEST(ZoneMenuItems, HeaderElevenKindsDividerAndTwoChoices) {
    const auto items = zoneMenuItems(0, ActionKind::playPause);
    // Fifteen is the header, eleven kinds, the divider and the two choices that open the settings.
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[0].title, "Zone 1");
    const std::vector<ActionKind> kinds = {ActionKind::none,          ActionKind::desktopLeft, ActionKind::desktopRight,
                                           ActionKind::newNote,       ActionKind::playPause,   ActionKind::nextTrack,
                                           ActionKind::previousTrack, ActionKind::volumeUp,    ActionKind::volumeDown,
                                           ActionKind::mute,          ActionKind::privacyGuard};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The header takes index 0, so kinds[0] is checked against items[1] and kinds[10] against
        // items[11].
        const ZoneMenuItem& it = items[i + 1];
        SCOPED_TRACE(it.title.toStdString());
        EXPECT_EQ(it.kind, kinds[i]);
        // The checkmark takes the place of the kind's own symbol, so the current kind is the one
        // row whose symbol differs.
        EXPECT_EQ(it.symbol, kinds[i] == ActionKind::playPause ? "checkmark" : std::string(symbol(kinds[i])));
    }
    EXPECT_EQ(items[1].title, "Nothing");
    EXPECT_EQ(items[11].title, "Privacy Guard");
    EXPECT_EQ(items[12].role, ZoneMenuItem::Role::divider);
    EXPECT_EQ(items[13].title, "Open App…");
    EXPECT_EQ(items[14].title, "Run Shortcut…");
    EXPECT_EQ(zoneMenuItems(8, ActionKind::none)[0].title, "Zone 9");
    for (ActionKind chosen : {ActionKind::openApp, ActionKind::runShortcut})
        for (const auto& it : zoneMenuItems(2, chosen))
            EXPECT_NE(it.symbol, "checkmark") << "an application or Shortcut zone has no checked item";
}

TEST_F(ZoneMenu, ChoosingAKindStoresItAlone) {
    auto& app = makeApp(true, {}, Grid{3, 3});
    // The zone starts with an application so that the comparisons below also prove that its bundle
    // ID and name are dropped. Zone numbers start at 0: zone 8 is the last of the 3 by 3 grid, is
    // stored under "z8" and is titled "Zone 9".
    app.setAction(ZoneAction{.kind = ActionKind::openApp, .appBundleID = "firefox", .appName = "Firefox"}, 8);
    QMenu menu;
    ZoneActionMenu(app, 8, [this] { events.push_back("dismiss"); }).fill(menu);
    saveGrab(menu, "zone-action-menu", menu.sizeHint());
    item(menu, "zoneAction.privacyGuard")->trigger();
    EXPECT_EQ(app.action(8), ZoneAction{.kind = ActionKind::privacyGuard});
    EXPECT_EQ(store().loadConfig().actions.at("z8"), ZoneAction{.kind = ActionKind::privacyGuard});
    item(menu, "zoneAction.none")->trigger();
    // at() throws for a missing key, so this passes only if an explicit entry for "none" was
    // written.
    EXPECT_EQ(store().loadConfig().actions.at("z8"), ZoneAction{.kind = ActionKind::none}) << "stored, not removed";
    EXPECT_TRUE(events.empty()) << "choosing a kind does not close the panel";
}

TEST_F(ZoneMenu, ChoosingTheCurrentKindSavesNothing) {
    auto& app = makeApp(true);
    app.setAction(ZoneAction{.kind = ActionKind::mute}, 0);
    // setAction has already put mute in place. With the file removed, its return after the click
    // would show that a save took place.
    std::filesystem::remove(dir.path() / "config.json");
    QMenu menu;
    ZoneActionMenu(app, 0).fill(menu);
    item(menu, "zoneAction.mute")->trigger();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
}

TEST_F(ZoneMenu, OpenAppAndRunShortcutCloseThenAskTheSettings) {
    auto& app = makeApp(true);
    for (auto [name, kind] : {std::pair{"zoneAction.openApp", ActionKind::openApp},
                              std::pair{"zoneAction.runShortcut", ActionKind::runShortcut}}) {
        SCOPED_TRACE(name);
        // Both records outlive a round of the loop, so they are emptied to let each item be
        // checked for exactly one call.
        events.clear();
        windows.calls.clear();
        QMenu menu;
        ZoneActionMenu(app, 3, [this] { events.push_back("dismiss"); }).fill(menu);
        item(menu, name)->trigger();
        EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
        EXPECT_EQ(windows.calls, (std::vector<std::string>{"settings.show"}));
        EXPECT_EQ(defaults.string("settingsPane"), "zones");
        EXPECT_EQ(app.settingsFocusZone(), 3);
        EXPECT_EQ(app.settingsFocusChoice(), kind);
    }
}

} // namespace
} // namespace pelmix::test
