/*
 * Checks the application list that AppCatalog::load builds from installed entries and running
 * applications. The list tests fill the fakes first and call load() last, since it takes the
 * running set from the workspace at that moment. names() then flattens the result, so one
 * comparison covers order, grouping and duplicates. The equality test compares AppInfo values
 * directly.
 */
#include "actions/AppCatalog.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeWindowSystem.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

class AppCatalogTest : public ::testing::Test {
protected:
    std::vector<AppInfo> load() { return AppCatalog::load(workspace.running(), apps, "org.pelmix.Pelmix"); }
    static std::vector<std::string> names(const std::vector<AppInfo>& list) {
        std::vector<std::string> out;
        for (const auto& app : list)
            out.push_back(app.name + (app.isRunning ? " (running)" : ""));
        return out;
    }

    test::FakeWindowSystem windows;
    test::FakeApplications apps;
    // Declared after both fakes because members are built in declaration order and this one is
    // constructed from them.
    Workspace workspace{windows, apps};
};

TEST_F(AppCatalogTest, RunningApplicationsComeFirstAndEachIsListedOnce) {
    apps.add("firefox", "Firefox");
    apps.add("org.gnome.Gnote", "Gnote");
    apps.add("org.pelmix.Pelmix", "Pelmix");
    apps.add("org.gnome.Calculator", "Calculator");
    windows.open({1, "firefox", "Navigator", "page"});
    windows.open({2, "firefox", "Navigator", "second window"});
    windows.open({3, "org.pelmix.Pelmix", "pelmix", "Pelmix"});       // this program: not in the running group
    windows.open({4, "org.gnome.Gnote", "gnote", "panel", 0, false}); // no ordinary window: listed as installed
    windows.open({5, "xterm", "xterm", "shell"});                     // no entry: not listed
    const auto list = load();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Firefox (running)", "Calculator", "Gnote", "Pelmix"}));
    EXPECT_EQ(list[0].bundleID, "firefox");
    EXPECT_EQ(list[0].url, "/usr/share/applications/firefox.desktop");
}

TEST_F(AppCatalogTest, EachGroupIsSortedByLettersWhateverTheirCase) {
    // Plain byte order would give Apple, Zebra, apple, zoom, as capitals sort before small
    // letters.
    apps.add("zoom-a", "zoom");
    apps.add("zebra", "Zebra");
    apps.add("apple-1", "Apple");
    apps.add("apple-2", "apple");
    apps.add("bee", "Bee");
    apps.add("ant", "ant");
    // Bee opens before ant, so the expected order cannot come from the order of the windows.
    windows.open({1, "bee", "bee", "b"});
    windows.open({2, "ant", "ant", "a"});
    const auto list = load();
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"ant (running)", "Bee (running)", "Apple", "apple", "Zebra", "zoom"}));
    // Names that compare equal keep the entries' order.
    EXPECT_EQ(list[2].bundleID, "apple-1");
    EXPECT_EQ(list[3].bundleID, "apple-2");
}

TEST_F(AppCatalogTest, InfoEqualityIgnoresTheIcon) {
    const AppInfo a{"Firefox", "firefox", "/f.desktop", false, "firefox"};
    AppInfo b = a;
    b.icon = "other";
    EXPECT_EQ(a, b);
    // The icons still differ, but the check above passed with that difference, so isRunning alone
    // makes these unequal.
    b.isRunning = true;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pelmix
