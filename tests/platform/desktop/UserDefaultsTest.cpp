/*
 * Checks that settings are loaded from and saved to Pelmix.conf only when that path is a regular
 * file or free. Each case points XDG_CONFIG_HOME at a fresh folder, puts something at the path,
 * and only then creates the defaults, which read the variable and the file. It then reads a value,
 * sets it and looks at the path again.
 */
#include "platform/desktop/UserDefaults.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

// What lies at Pelmix.conf: a file of settings is read; anything else is never opened as the settings, never
// written, and the reason is given.
TEST(SettingsFile, OnlyARegularFileIsUsedAndAnythingElseIsKept) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> place;
        std::optional<std::string> value; // "pane" as read
        bool unreadable;
    };
    const std::vector<Case> cases{
        {"a settings file", [](const fs::path& f) { writeText(f, "[General]\npane=zones\n"); }, "zones", false},
        {"nothing", [](const fs::path&) {}, std::nullopt, false},
        {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, std::nullopt, true},
        {"a folder", [](const fs::path& f) { fs::create_directories(f); }, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
        const fs::path file = dir / "Pelmix/Pelmix.conf";
        fs::create_directories(file.parent_path());
        c.place(file);
        // Looks at the entry without opening it: opening a FIFO that has no writer would block.
        const auto before = fs::symlink_status(file).type();

        std::string why;
        auto defaults = makeUserDefaults(&why);
        EXPECT_EQ(defaults->string("pane"), c.value);
        EXPECT_EQ(!why.empty(), c.unreadable) << why;
        defaults->set("pane", "general");
        // Holds for the unreadable cases too: the new value is kept for this object even though
        // nothing reaches the disk.
        EXPECT_EQ(defaults->string("pane"), "general");
        if (c.unreadable)
            EXPECT_EQ(fs::symlink_status(file).type(), before);
        else
            EXPECT_NE(readText(file).find("pane=general"), std::string::npos);
    }
}

} // namespace
} // namespace pelmix::test
