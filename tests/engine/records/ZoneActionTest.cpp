#include "engine/records/ZoneAction.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(ActionKind, RawNamesFlagsAndOrder) {
    const auto& kinds = allActionKinds();
    ASSERT_EQ(kinds.size(), 13u);
    EXPECT_EQ(kinds.front(), ActionKind::none);
    EXPECT_EQ(kinds.back(), ActionKind::privacyGuard);
    for (ActionKind k : kinds)
        EXPECT_EQ(actionKindFromRaw(rawValue(k)), k);
    EXPECT_EQ(actionKindFromRaw("privacyGuard"), ActionKind::privacyGuard);
    for (const char* bad : {"PrivacyGuard", "privacy", ""})
        EXPECT_EQ(actionKindFromRaw(bad), std::nullopt) << bad;

    int accessibility = 0;
    for (ActionKind k : kinds)
        accessibility += needsAccessibility(k);
    EXPECT_EQ(accessibility, 9);
    EXPECT_TRUE(needsAccessibility(ActionKind::desktopLeft));
    EXPECT_TRUE(needsAccessibility(ActionKind::mute));
    EXPECT_FALSE(needsAccessibility(ActionKind::openApp));
    EXPECT_TRUE(needsChoice(ActionKind::runShortcut));
    EXPECT_FALSE(needsChoice(ActionKind::privacyGuard));
    EXPECT_TRUE(hasSystemFeedback(ActionKind::volumeDown));
    EXPECT_FALSE(hasSystemFeedback(ActionKind::playPause));
    EXPECT_EQ(title(ActionKind::playPause), "Play / Pause");
    EXPECT_EQ(detail(ActionKind::privacyGuard), "Mute, camera off and blur the screen");
    EXPECT_EQ(symbol(ActionKind::none), "minus");
    EXPECT_EQ(tint(ActionKind::none), Tint::tertiaryLabel);
}

TEST(ZoneAction, TitleAndCompleteness) {
    struct Case {
        ZoneAction action;
        std::string title;
        bool complete;
    };
    const std::vector<Case> cases{
        {{ActionKind::openApp, "org.gnome.Mail", "Mail", {}}, "Mail", true},
        {{ActionKind::openApp, "org.gnome.Mail", {}, {}}, "Open App", true},
        {{ActionKind::openApp, {}, "Mail", {}}, "Mail", false},
        {{ActionKind::openApp, "x", "", {}}, "", true},
        {{ActionKind::runShortcut, {}, {}, {}}, "Run Shortcut", false},
        {{ActionKind::runShortcut, {}, {}, "Backup"}, "Backup", true},
        {{ActionKind::desktopLeft, {}, {}, "Backup"}, "Desktop Left", true},
        {{}, "Nothing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.action.title(), c.title);
        EXPECT_EQ(c.action.isComplete(), c.complete);
    }
    EXPECT_NE((ZoneAction{ActionKind::openApp, {}, "", {}}), (ZoneAction{ActionKind::openApp, {}, {}, {}}));
}

TEST(ZoneAction, DefaultsForEachGrid) {
    auto nine = ZoneAction::defaults(Grid{3, 3});
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine["z0"].kind, ActionKind::desktopLeft);
    EXPECT_EQ(nine["z6"].kind, ActionKind::openApp);
    EXPECT_FALSE(nine["z6"].isComplete());
    EXPECT_EQ(nine["z7"].kind, ActionKind::none);
    EXPECT_EQ(nine["z8"].kind, ActionKind::privacyGuard);
    auto six = ZoneAction::defaults(Grid{2, 3});
    EXPECT_EQ(six.size(), 6u);
    EXPECT_EQ(six["z5"].kind, ActionKind::privacyGuard);
    auto four = ZoneAction::defaults(Grid{2, 2});
    EXPECT_EQ(four.size(), 4u);
    EXPECT_EQ(four["z1"].kind, ActionKind::desktopRight);
    EXPECT_EQ(four["z3"].kind, ActionKind::privacyGuard);
    for (Grid g : {Grid{4, 4}, Grid{1, 3}}) {
        auto map = ZoneAction::defaults(g);
        EXPECT_EQ(static_cast<std::int64_t>(map.size()), g.count());
        for (const auto& [label, action] : map)
            EXPECT_EQ(action.kind, ActionKind::none) << label;
    }
}

TEST(ZoneActionJson, WritesOnlyPresentTextsAndRejectsUnknownKinds) {
    EXPECT_EQ(toJson(ZoneAction{}), Json::parse(R"({"kind":"none"})"));
    EXPECT_EQ(toJson(ZoneAction{ActionKind::openApp, "a.b", "", {}}),
              Json::parse(R"({"kind":"openApp","appBundleID":"a.b","appName":""})"));
    EXPECT_EQ(zoneActionFromJson(Json::parse(R"({"kind":"mute","appName":null})")), ZoneAction{ActionKind::mute});
    for (const char* bad : {R"({"kind":"lock"})", R"({})", R"({"kind":3})", R"({"kind":"mute","appName":5})"})
        EXPECT_THROW(zoneActionFromJson(Json::parse(bad)), DecodeError) << bad;
}

} // namespace
} // namespace pelmix
