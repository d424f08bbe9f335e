/*
 * Checks how a release feed becomes either a Release or an UpdateError, how the archive is named
 * and what each error tells the user. The parsing tests share the settings from hosts() and
 * compare with kArchive; most start from goodFeed(), a feed that decodes, and change one thing in
 * it, so a different result can be put down to that change. The feed is passed to Release::parse
 * as text, and no test here uses the network.
 */
#include "updater/Release.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace pelmix {
namespace {

using nlohmann::json;

// The web host is what archive and page addresses are held against; the releases page is what a
// decoded release falls back to when the feed's own page isn't accepted.
UpdateSettings hosts() {
    UpdateSettings s;
    s.webHost = "github.com";
    s.releasesPage = "https://github.com/pelmix/pelmix/releases/latest";
    return s;
}

// Built during static initialisation, so assetName() has to work without any setup by a test.
const std::string kArchive = "https://github.com/pelmix/pelmix/releases/download/v1.4.0/" + Release::assetName();

// The archive is deliberately the second asset, behind another file on the same host, so that it
// has to be found by name. Cases below change it by its index 1, so the order here matters to
// them.
json goodFeed() {
    return {{"tag_name", "v1.4.0"},
            {"body", "**New** things"},
            {"html_url", "https://github.com/pelmix/pelmix/releases/tag/v1.4.0"},
            {"draft", false},
            {"prerelease", false},
            {"assets", json::array({{{"name", "notes.txt"}, {"browser_download_url", "https://github.com/n.txt"}},
                                    {{"name", Release::assetName()}, {"browser_download_url", kArchive}}})}};
}

TEST(Release, ArchiveIsNamedForThisMachine) {
    const std::string name = Release::assetName();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // check.
    EXPECT_EQ(name.rfind("Pelmix-Linux-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".zip");
    EXPECT_TRUE(name == "Pelmix-Linux-x86_64.zip" || name == "Pelmix-Linux-aarch64.zip") << name;
}

TEST(Release, DecodesTheLatestRelease) {
    // The tag "v1.4.0" is expected to equal version 1.4, so neither the leading v nor the final
    // zero counts.
    const auto release = Release::parse(goodFeed().dump(), hosts());
    ASSERT_TRUE(release.ok());
    EXPECT_EQ(release.value(), (Release{*AppVersion::parse("1.4"), "**New** things",
                                        "https://github.com/pelmix/pelmix/releases/tag/v1.4.0", kArchive}));
}

// The cases fall into three groups. A feed of the wrong shape is unreadable as a whole; a
// well-formed feed without an acceptable archive gives noDownload; and a page address that is
// present but not acceptable is no error, only replaced by the fallback.
TEST(Release, FeedRulesAndTheirErrors) {
    const std::string page = "https://github.com/pelmix/pelmix/releases/tag/v1.4.0";
    const std::string fallback = hosts().releasesPage;
    // Replaces the whole list with one asset that has the right name, so that only its address can
    // decide the result.
    const auto asset = [](std::string url) {
        return json::array({{{"name", Release::assetName()}, {"browser_download_url", url}}});
    };
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        std::optional<UpdateError> error; // none: decodes, with the page below
        // Page and notes are compared only when no error is expected. A decoding case must name
        // its page, while the notes default to the body of goodFeed().
        std::string page = {};
        std::string notes = "**New** things";
    };
    // Null and absent are treated alike for the draft flag and the body, but a value of the wrong
    // type is refused: a draft of null decodes, a draft of "no" doesn't.
    const std::vector<Case> cases = {
        {"draft", [](json& f) { f["draft"] = true; }, UpdateError::unreadableFeed()},
        {"pre-release", [](json& f) { f["prerelease"] = true; }, UpdateError::unreadableFeed()},
        {"draft null", [](json& f) { f["draft"] = nullptr; }, std::nullopt, page},
        {"no draft or prerelease keys", [](json& f) { f.erase("draft"), f.erase("prerelease"); }, std::nullopt, page},
        {"draft of the wrong type", [](json& f) { f["draft"] = "no"; }, UpdateError::unreadableFeed()},
        {"tag 'latest'", [](json& f) { f["tag_name"] = "latest"; }, UpdateError::unreadableFeed()},
        {"tag a number", [](json& f) { f["tag_name"] = 14; }, UpdateError::unreadableFeed()},
        {"no tag", [](json& f) { f.erase("tag_name"); }, UpdateError::unreadableFeed()},
        {"no html_url", [](json& f) { f.erase("html_url"); }, UpdateError::unreadableFeed()},
        {"no assets", [](json& f) { f.erase("assets"); }, UpdateError::unreadableFeed()},
        {"assets not a list", [](json& f) { f["assets"] = json::object(); }, UpdateError::unreadableFeed()},
        {"asset without url",
         [](json& f) {
             // The good archive is still in the list before this entry, so the case shows that one
             // malformed asset spoils the whole feed.
             f["assets"].push_back({{"name", "x"}});
         },
         UpdateError::unreadableFeed()},
        {"asset name of the wrong type", [](json& f) { f["assets"][0]["name"] = 3; }, UpdateError::unreadableFeed()},
        {"body of the wrong type", [](json& f) { f["body"] = 1; }, UpdateError::unreadableFeed()},
        {"not an object", [](json& f) { f = json::array(); }, UpdateError::unreadableFeed()},
        {"empty assets", [](json& f) { f["assets"] = json::array(); }, UpdateError::noDownload()},
        {"asset name differs in case",
         [](json& f) {
             // Only the first letter changes, "Pelmix-" to "pelmix-", which is enough for the name
             // not to match.
             std::string name = Release::assetName();
             name[0] = 'p';
             f["assets"][1]["name"] = name;
         },
         UpdateError::noDownload()},
        {"first archive at plain http",
         [&](json& f) {
             // Inserted at index 1, this comes before the good archive of the same name. The
             // expected error shows that the first asset with the name decides, and that a later
             // one with an acceptable address isn't tried.
             json first = asset("http://github.com/a.zip")[0];
             f["assets"].insert(f["assets"].begin() + 1, first);
         },
         UpdateError::noDownload()},
        {"archive on another host", [&](json& f) { f["assets"] = asset("https://example.org/a.zip"); },
         UpdateError::noDownload()},
        {"archive on a host ending with the web host",
         [&](json& f) { f["assets"] = asset("https://evilgithub.com/a"); }, UpdateError::noDownload()},
        // The host is compared exactly, as written.
        {"archive on the web host in capitals", [&](json& f) { f["assets"] = asset("https://GITHUB.COM/a.zip"); },
         UpdateError::noDownload()},
        {"archive on the web host with a capital",
         [&](json& f) { f["assets"] = asset("https://user@Github.com:443/a"); }, UpdateError::noDownload()},
        {"archive address not a URL", [&](json& f) { f["assets"] = asset("https://git hub.com/a"); },
         UpdateError::noDownload()},
        {"archive address without scheme", [&](json& f) { f["assets"] = asset("//github.com/a.zip"); },
         UpdateError::noDownload()},
        {"page at http", [&](json& f) { f["html_url"] = "http://github.com/pelmix/pelmix/releases/tag/v1.4.0"; },
         std::nullopt, fallback},
        {"page on another host", [&](json& f) { f["html_url"] = "https://example.org/r"; }, std::nullopt, fallback},
        {"page on the web host in capitals", [&](json& f) { f["html_url"] = "https://GITHUB.COM/r"; }, std::nullopt,
         fallback},
        {"page not a URL", [&](json& f) { f["html_url"] = "no page"; }, std::nullopt, fallback},
        {"no body", [](json& f) { f.erase("body"); }, std::nullopt, page, ""},
        {"body null", [](json& f) { f["body"] = nullptr; }, std::nullopt, page, ""},
        {"unknown keys",
         [](json& f) {
             // Extra keys must not disturb decoding, since the feed may carry more than is read
             // from it.
             f["author"] = {{"login", "x"}};
         },
         std::nullopt, page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own fresh copy, so no change carries over to the next one.
        json feed = goodFeed();
        c.change(feed);
        const auto release = Release::parse(feed.dump(), hosts());
        if (c.error) {
            // The assertion ends the test before error() is read from a result that holds a
            // release; the other branch guards value() in the same way. Cases after a failed
            // assertion don't run.
            ASSERT_FALSE(release.ok());
            EXPECT_EQ(release.error(), *c.error);
        } else {
            ASSERT_TRUE(release.ok()) << release.error().errorDescription();
            EXPECT_EQ(release.value().page, c.page);
            EXPECT_EQ(release.value().notes, c.notes);
        }
    }
}

// The last input is balanced JSON nested 262,144 levels deep, so bad syntax is no reason to refuse
// it. It has to end in the same error as the broken inputs, without exhausting the stack.
TEST(Release, UndecodableBytesAreAnUnreadableFeed) {
    for (const std::string& bytes :
         std::vector<std::string>{"", "{", "<html>rate limited</html>", std::string(100000, '['),
                                  std::string(1 << 18, '[') + std::string(1 << 18, ']')}) {
        const auto release = Release::parse(bytes, hosts());
        ASSERT_FALSE(release.ok());
        EXPECT_EQ(release.error(), UpdateError::unreadableFeed());
    }
}

TEST(UpdateError, Messages) {
    struct Case {
        UpdateError error;
        std::string message;
    };
    // Both notSigned codes give the same sentence, so the code never shows in the message. The
    // noDownload text is put together with assetName() because the name depends on the machine.
    const std::vector<Case> cases = {
        {UpdateError::network("offline"), "Couldn't reach GitHub: offline"},
        {UpdateError::notSigned(1), "The download isn't signed by Pelmix's developer, so it wasn't installed."},
        {UpdateError::notSigned(-67062), "The download isn't signed by Pelmix's developer, so it wasn't installed."},
        {UpdateError::notNewer("1.2.0"), "The download is version 1.2.0, which isn't newer than this one."},
        {UpdateError::cantReplace("Disk full"), "Disk full"},
        // The text itself, even an empty one: no message is made up.
        {UpdateError::cantReplace(""), ""},
        {UpdateError::unreadableFeed(), "GitHub's answer didn't describe a Pelmix release."},
        {UpdateError::noDownload(), "The latest release has no " + Release::assetName() + " to download."},
        {UpdateError::badArchive(), "The download didn't contain Pelmix.app."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.message);
}

} // namespace
} // namespace pelmix
