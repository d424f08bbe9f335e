/*
 * Checks how long names are cut for display and logging without harming the stored text. The first
 * test covers the cutting itself on a table of short strings; the second sends a huge name through
 * a whole configuration, from JSON to the shown and logged forms and back to JSON.
 */
#include "engine/records/Names.h"
#include "engine/records/AppConfig.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

TEST(NameBound, NamesAreShortenedBetweenCharacters) {
    struct Case {
        std::string name;
        std::size_t characters;
        std::string shown;
    };
    const std::string e = "\xC3\xA9";            // é, two bytes
    const std::string face = "\xF0\x9F\x98\x80"; // four bytes
    const std::string ellipsis = "\xE2\x80\xA6";
    // The limit counts characters, not bytes, and the ellipsis comes on top of it. Four two-byte
    // letters with a limit of 3 keep three letters, six bytes, plus the ellipsis; exactly three
    // letters stay as they are.
    const std::vector<Case> cases{
        {"Work", 24, "Work"},
        {"", 24, ""},
        {"abcdefghijklmnopqrstuvwx", 24, "abcdefghijklmnopqrstuvwx"},
        {"abcdefghijklmnopqrstuvwxy", 24, "abcdefghijklmnopqrstuvwx" + ellipsis},
        {std::string(30, 'a'), 3, "aaa" + ellipsis},
        {e + e + e + e, 3, e + e + e + ellipsis},
        {e + e + e, 3, e + e + e},
        {"a" + face + "b", 2, "a" + face + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortenedName(c.name, c.characters), c.shown);
    }
}

// A megabyte of name in a hand-edited file: shown to the editor's limit (24 characters), logged to 200, and stored
// as it was read.
TEST(NameBound, NamesFromFilesAreShownAndLoggedShortAndStoredWhole) {
    // The name is 1,048,576 ASCII letters, so bytes and characters agree and the expected lengths
    // can be written directly.
    const std::string huge(1 << 20, 'n');
    const std::string ellipsis = "\xE2\x80\xA6";
    Json stored = Json::object();
    stored["profiles"] = Json::array({Json{{"id", "p1"}, {"name", huge}, {"symbol", "house"}}});
    stored["actions"] = Json{{"z0", Json{{"kind", "runShortcut"}, {"shortcutName", huge}}},
                             {"z1", Json{{"kind", "openApp"}, {"appBundleID", "x"}, {"appName", huge}}}};
    const AppConfig config = appConfigFromJson(stored);
    // Stops the test here if the profile was dropped, since the next lines index the first one.
    ASSERT_EQ(config.profiles.size(), 1u);
    EXPECT_EQ(shownName(config.profiles[0]), std::string(24, 'n') + ellipsis);
    EXPECT_EQ(loggedName(config.profiles[0].name), std::string(200, 'n') + ellipsis);
    EXPECT_EQ(config.actions.at("z0").title(), std::string(200, 'n') + ellipsis);
    EXPECT_EQ(config.actions.at("z1").title(), std::string(200, 'n') + ellipsis);
    // Encoding the configuration again shows that shortening happens when a name is read out, not
    // when it is decoded.
    const Json again = toJson(config);
    EXPECT_EQ(again["profiles"][0]["name"], huge);
    EXPECT_EQ(again["actions"]["z0"]["shortcutName"], huge);
    EXPECT_EQ(again["actions"]["z1"]["appName"], huge);
}

} // namespace
} // namespace pelmix
