/*
 * Fills a folder and its profiles subfolder with the same file names, runs the sweep for leftover
 * temporary files once on the outer folder, and checks which are gone from both.
 */
#include "fakes/TempDir.h"
#include "platform/files/InstanceLock.h"

#include <gtest/gtest.h>

namespace pelmix::test {
namespace {

// Close misses must stay: names without .json, and one with nothing in front of it.
TEST(LeftoverTemporaries, OnlyOurOwnHiddenSaveNamesGoAndNoNameStopsTheSweep) {
    struct Case {
        const char* name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".config.json.Ab12Cd", true}, {".ab.c12345", false}, {".a.abcdef", false},
        {".pelmix.lock", false},       {"notes.txt", false},  {".json.Ab12Cd", false},
    };
    TempDir dir;
    std::filesystem::create_directory(dir / "profiles");
    for (const auto& c : cases) {
        writeText(dir / c.name, "x");
        writeText(dir / "profiles" / c.name, "x");
    }
    int removed = -1;
    ASSERT_NO_THROW(removed = removeLeftoverTemporaries(dir.path()));
    // One of the six names matches, and it lies in two folders.
    EXPECT_EQ(removed, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed);
        EXPECT_EQ(std::filesystem::exists(dir / "profiles" / c.name), !c.removed);
    }
}

} // namespace
} // namespace pelmix::test
