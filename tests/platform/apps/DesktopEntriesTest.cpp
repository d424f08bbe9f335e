// Desktop entries among FIFOs and other files that are no entries: what is listed, found and read, and that the
// list follows the folders.
#include "fakes/TempDir.h"
#include "platform/apps/Applications.h"
#include "platform/apps/DesktopEntryFiles.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& name) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n";
}

// Two applications folders: a user's and a system's, with entries that are not regular files among them.
class DesktopFolders : public ::testing::Test {
protected:
    // The FIFO is there because opening one for reading normally blocks until a writer comes: code
    // that opens entries without checking their type would hang instead of merely listing too
    // much.
    DesktopFolders() {
        for (const auto& folder : {user, system})
            fs::create_directories(folder);
        writeText(user / "one.desktop", entry("One"));
        // The same id as in the user's folder, with another name, to show which of the two wins.
        writeText(system / "one.desktop", entry("One of the system"));
        writeText(system / "two.desktop", entry("Two"));
        // An entry in a subfolder gets the folder's name and a dash in its id: kde/three.desktop
        // becomes kde-three.
        fs::create_directories(user / "kde");
        writeText(user / "kde" / "three.desktop", entry("Three"));
        writeText(user / "notes.txt", entry("Not an entry"));
        ::mkfifo((user / "fifo.desktop").c_str(), 0600);
        // Links are judged by what they lead to: this one ends at the FIFO and must be left out,
        // the next ends at a regular file and must be listed.
        fs::create_symlink(user / "fifo.desktop", user / "link-to-fifo.desktop");
        fs::create_symlink(system / "two.desktop", user / "link-to-two.desktop");
        fs::create_directories(user / "folder.desktop");
    }

    // Declared before the two paths, because their initializers use it and members are initialized
    // in declaration order.
    TempDir dir;
    fs::path user = dir / "home/applications";
    fs::path system = dir / "share/applications";
};

TEST_F(DesktopFolders, OnlyRegularEntriesAreListedAndTheFirstFolderWins) {
    // Sorted by id. The system's one.desktop is hidden by the user's, while link-to-two and two
    // both stay, since ids are compared and not the files behind them.
    const std::vector<DesktopFile> expected{
        {"kde-three", user / "kde" / "three.desktop"},
        {"link-to-two", user / "link-to-two.desktop"},
        {"one", user / "one.desktop"},
        {"two", system / "two.desktop"},
    };
    // A folder that does not exist adds nothing and does not spoil the rest.
    EXPECT_EQ(listDesktopFiles({user, system, dir / "missing"}), expected);
}

TEST_F(DesktopFolders, AnIdIsFoundOnlyAsARegularFile) {
    struct Case {
        std::string id;
        std::optional<fs::path> path;
    };
    // Looking up an id must agree with the listing: kde-three leads back into the subfolder, and a
    // file without the .desktop suffix or a folder is not found.
    const std::vector<Case> cases{
        {"one", user / "one.desktop"}, {"two", system / "two.desktop"}, {"kde-three", user / "kde" / "three.desktop"},
        {"fifo", std::nullopt},        {"link-to-fifo", std::nullopt},  {"folder", std::nullopt},
        {"notes", std::nullopt},       {"kde", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = findDesktopFile({user, system}, c.id);
        EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, c.path);
    }
}

TEST_F(DesktopFolders, ListingStopsWhenAsked) {
    int asked = 0;
    // The callback says stop on its first call, so a count of 1 shows that it is asked before
    // anything is listed and not again after that.
    EXPECT_TRUE(listDesktopFiles({user, system}, [&] { return ++asked > 0; }).empty());
    EXPECT_EQ(asked, 1);
}

TEST(XdgDataDirs, FoldersComeFromTheEnvironmentInOrder) {
    ScopedEnv home("XDG_DATA_HOME", "/data/home");
    {
        // The relative entry must be dropped and the others keep their order. The inner block
        // restores the variable before it is set again below.
        ScopedEnv dirs("XDG_DATA_DIRS", "/opt/share:relative:/usr/share");
        EXPECT_EQ(applicationFolders(), (std::vector<fs::path>{"/data/home/applications", "/opt/share/applications",
                                                               "/usr/share/applications"}));
    }
    // An empty value counts as unset, so the two default system folders take its place.
    ScopedEnv dirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(applicationFolders(), (std::vector<fs::path>{"/data/home/applications", "/usr/local/share/applications",
                                                           "/usr/share/applications"}));
}

// Polls, running GLib's main loop (where folder changes arrive), with a deadline.
template <class Condition> bool eventually(Condition condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Handles what is pending without blocking, so the deadline above stays in force.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

std::vector<std::string> ids(const std::vector<AppEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.id);
    // Sorted so that comparisons do not depend on the order in which the entries were read.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(DesktopFolders, TheInstalledApplicationsAreReadAsideAndFollowTheFolders) {
    // Both variables are set before the object is made, so that the fixture's folders are used
    // instead of the machine's own.
    ScopedEnv home("XDG_DATA_HOME", (dir / "home").c_str());
    ScopedEnv dirs("XDG_DATA_DIRS", (dir / "share").c_str());
    auto apps = makeApplications();
    const std::vector<std::string> first{"kde-three", "link-to-two", "one", "two"};
    // The list may not be complete right after construction, hence the polling.
    ASSERT_TRUE(eventually([&] { return ids(apps->installed()) == first; })) << ids(apps->installed()).size();
    const auto one = apps->find("one");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->name, "One");
    EXPECT_EQ(one->path, (user / "one.desktop").string());
    EXPECT_EQ(apps->find("fifo"), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::string>(apps->launch("fifo")));

    writeText(user / "four.desktop", entry("Four"));
    // Removing this file takes away two ids, because link-to-two now dangles. With four added, the
    // four ids become three.
    fs::remove(system / "two.desktop");
    const std::vector<std::string> second{"four", "kde-three", "one"};
    EXPECT_TRUE(eventually([&] { return ids(apps->installed()) == second; })) << ids(apps->installed()).size();
}

} // namespace
} // namespace pelmix::test
