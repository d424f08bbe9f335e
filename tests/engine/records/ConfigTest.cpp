/*
 * Pins the stored form of the application's settings and profiles: the defaults, what decoding
 * accepts, repairs or refuses, and what encoding writes. Decoding forgives missing and null keys
 * by using defaults, drops unusable profiles and corrects the active ID, but a value of the wrong
 * type makes the whole text undecodable. Settings that belong to a profile also exist at the top
 * level of the configuration, with accessors that read and write them as a group. The remaining
 * tests cover the rules for profile IDs and names and the fixed lists offered for new profiles.
 */
#include "engine/records/AppConfig.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmix {
namespace {

// Only DecodeError becomes an empty result. An exception of another type escapes and fails the
// test.
std::optional<AppConfig> decode(const std::string& text) {
    try {
        return appConfigFromJson(Json::parse(text));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

Profile withID(std::string id) {
    Profile p;
    p.id = std::move(id);
    return p;
}

std::vector<std::string> ids(const AppConfig& c) {
    std::vector<std::string> out;
    for (const Profile& p : c.profiles)
        out.push_back(p.id);
    return out;
}

// The per-profile settings' defaults, field by field.
void expectDefaultSettings(const ProfileSettings& s) {
    // The values are literals and not taken from a default-made object, so a changed default shows
    // up here.
    EXPECT_EQ(s.detector.k, 6.0);
    EXPECT_EQ(s.detector.minThreshold, 1.0);
    EXPECT_EQ(s.detector.refractory, 0.5);
    EXPECT_EQ(s.detector.gateSeconds, 0.3);
    EXPECT_TRUE(s.detector.gating);
    EXPECT_EQ(s.rejectFactor, 2.0);
    EXPECT_EQ(s.minConfidence, 0.6);
    EXPECT_TRUE(s.autoTapStrength);
    EXPECT_EQ(s.minTapStrength, 3.5);
    EXPECT_EQ(s.modelChoice, "auto");
    EXPECT_TRUE(s.actions.empty());
}

TEST(ConfigDefaults, EveryFieldHasItsDefaultWhenMadeOrDecodedFromNothing) {
    const std::optional<AppConfig> decoded = decode("{}");
    ASSERT_TRUE(decoded);
    // The member defaults and the decoder's fallbacks could drift apart, so both objects go
    // through the same checks.
    for (const AppConfig& c : {AppConfig(), *decoded}) {
        EXPECT_TRUE(c.enabled);
        expectDefaultSettings(c.profileSettings());
        EXPECT_TRUE(c.showTapFeedback);
        EXPECT_TRUE(c.playSounds);
        EXPECT_TRUE(c.guardMutesMic);
        EXPECT_TRUE(c.guardStopsCamera);
        EXPECT_TRUE(c.checkForUpdates);
        EXPECT_TRUE(c.profiles.empty());
        EXPECT_EQ(c.activeProfileID, "default");
    }
    expectDefaultSettings(ProfileSettings());

    // One profile lacks its settings and the other has an empty object; both must end with the
    // same defaults.
    const std::optional<AppConfig> withProfiles =
        decode(R"({"profiles":[{"id":"desk"},{"id":"sofa","settings":{}}],"activeProfileID":"desk"})");
    ASSERT_TRUE(withProfiles);
    ASSERT_EQ(withProfiles->profiles.size(), 2u);
    for (const Profile& p : withProfiles->profiles) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.name, "Default");
        EXPECT_EQ(p.symbol, "laptopcomputer");
        expectDefaultSettings(p.settings);
    }
    EXPECT_EQ(Profile::defaultID, "default");
    EXPECT_EQ(Profile::defaultName, "Default");
    EXPECT_EQ(Profile::defaultSymbol, "laptopcomputer");
    EXPECT_EQ(Profile::maxNameLength, 24);
}

TEST(ConfigJson, MissingAndNullKeysTakeDefaults) {
    EXPECT_EQ(decode("{}"), AppConfig());
    EXPECT_EQ(decode(R"({"enabled":null,"detector":null,"actions":null,"profiles":null})"), AppConfig());
    // A partly filled detector keeps the defaults for its other fields, and an unknown key is
    // ignored.
    auto c = decode(R"({"enabled":false,"detector":{"k":4.5},"minConfidence":0.8,"unknown":[1]})");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->enabled);
    EXPECT_EQ(c->detector.k, 4.5);
    EXPECT_EQ(c->detector.refractory, 0.5);
    EXPECT_EQ(c->minConfidence, 0.8);
    EXPECT_EQ(c->activeProfileID, "default");
}

TEST(ConfigJson, WrongTypesMakeTheWholeFileUndecodable) {
    // A profile's ID has no default, so a missing or null one is an error, unlike other keys. The
    // two large tap counts are 2^63, one more than a signed 64-bit integer holds, and 2^64 − 1,
    // which would read as −1 if its bits were reinterpreted. Neither may wrap silently. The last
    // text has an array where the object belongs.
    for (const char* bad : {
             R"({"enabled":"yes"})",
             R"({"modelChoice":3})",
             R"({"detector":{"gating":1}})",
             R"({"detector":{"k":"6"}})",
             R"({"actions":{"z0":{"kind":"lock"}}})",
             R"({"profiles":[{"name":"Desk"}]})",
             R"({"profiles":[{"id":null}]})",
             R"({"profiles":{}})",
             R"({"profiles":[{"id":"desk","grid":{"rows":2}}]})",
             R"({"profiles":[{"id":"desk","taps":9223372036854775808}]})",
             R"({"profiles":[{"id":"desk","taps":18446744073709551615}]})",
             R"([])",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(decode(bad), std::nullopt);
    }
}

TEST(ConfigJson, CleansProfilesAndRepairsTheActiveID) {
    struct Case {
        std::string json;
        std::vector<std::string> ids;
        std::string active;
    };
    // Duplicate and invalid IDs are removed first, and then the active ID is checked against what
    // is left. In the first case only desk remains, and the default active ID is not among the
    // profiles, so the first profile takes over. With no profiles left, a well-formed active ID is
    // kept even though it names nothing, while a malformed one such as "../x" falls back to
    // "default".
    const std::vector<Case> cases{
        {R"({"profiles":[{"id":"desk"},{"id":"desk","name":"Two"},{"id":"my desk"}]})", {"desk"}, "desk"},
        {R"({"profiles":[{"id":"desk"},{"id":"sofa"}],"activeProfileID":"bed"})", {"desk", "sofa"}, "desk"},
        {R"({"profiles":[{"id":"desk"},{"id":"sofa"}],"activeProfileID":"sofa"})", {"desk", "sofa"}, "sofa"},
        {R"({"activeProfileID":"../x"})", {}, "default"},
        {R"({"activeProfileID":"bed"})", {}, "bed"},
        {R"({"profiles":[{"id":"caf\u00e9"},{"id":""}],"activeProfileID":"x"})", {}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto config = decode(c.json);
        ASSERT_TRUE(config);
        EXPECT_EQ(ids(*config), c.ids);
        EXPECT_EQ(config->activeProfileID, c.active);
    }
    // Of two profiles with the same ID the first is kept, as the name shows.
    auto two = decode(R"({"profiles":[{"id":"desk","name":"One"},{"id":"desk","name":"Two"}]})");
    EXPECT_EQ(two->profiles.at(0).name, "One");
}

TEST(ConfigJson, ProfileWithOnlyAnIDGetsDefaultsAndWritesNoNulls) {
    auto c = decode(R"({"profiles":[{"id":"desk"}],"activeProfileID":"desk"})");
    ASSERT_TRUE(c);
    const Profile& p = c->profiles.at(0);
    EXPECT_EQ(p.name, "Default");
    EXPECT_EQ(p.symbol, "laptopcomputer");
    EXPECT_EQ(p.settings, ProfileSettings());
    EXPECT_EQ(p.grid, std::nullopt);
    EXPECT_EQ(p.taps, 0);
    EXPECT_EQ(p.accuracy, std::nullopt);

    const Json written = toJson(p);
    for (const char* key : {"id", "name", "symbol", "settings", "taps"})
        EXPECT_TRUE(written.contains(key)) << key;
    // Optional values that are not set are left out and not written as null.
    EXPECT_FALSE(written.contains("grid"));
    EXPECT_FALSE(written.contains("accuracy"));
    // The detector, the reject factor, the minimum confidence, the two tap strength fields, the
    // model choice and the actions.
    EXPECT_EQ(written["settings"].size(), 7u);
}

TEST(ConfigJson, WritesEveryKeyAndRoundTrips) {
    AppConfig c;
    // Several fields are moved off their defaults, since a field the decoder missed would
    // otherwise still compare equal.
    c.playSounds = false;
    c.modelChoice = "knn";
    c.actions = ZoneAction::defaults(Grid{2, 2});
    c.actions["z1"] = ZoneAction{ActionKind::openApp, "org.gnome.Mail", "Mail", {}};
    Profile desk = Profile::make("Desk", "table.furniture", c.profileSettings());
    desk.grid = Grid{3, 3};
    desk.taps = 45;
    desk.accuracy = 0.93;
    c.profiles = {desk, Profile::make("Sofa", "sofa", ProfileSettings(), {desk})};
    c.activeProfileID = desk.id;

    const Json written = toJson(c);
    // The seven per-profile settings plus eight others. The count catches an added key that the
    // list below would not notice, so a new key means changing both.
    EXPECT_EQ(written.size(), 15u);
    for (const char* key : {"enabled", "detector", "rejectFactor", "minConfidence", "autoTapStrength", "minTapStrength",
                            "modelChoice", "actions", "showTapFeedback", "playSounds", "guardMutesMic",
                            "guardStopsCamera", "checkForUpdates", "profiles", "activeProfileID"})
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(written["detector"].size(), 5u);
    // The round trip goes through the printed text, so formatting and number output are covered as
    // well.
    EXPECT_EQ(appConfigFromJson(Json::parse(jsonfield::pretty(written))), c);
    // Pretty output lists keys in sorted order.
    const std::string text = jsonfield::pretty(written);
    EXPECT_LT(text.find("\"actions\""), text.find("\"activeProfileID\""));
    EXPECT_LT(text.find("\"activeProfileID\""), text.find("\"autoTapStrength\""));
}

TEST(ConfigJson, NonFiniteNumbersAreNotEncoded) {
    AppConfig c;
    c.rejectFactor = std::numeric_limits<double>::infinity();
    // JSON has no form for infinity. Had it been written as null, reading it back would quietly
    // give the default of 2.0, so encoding throws instead.
    EXPECT_THROW(toJson(c), EncodeError);
}

TEST(AppConfig, ProfileSettingsAccessorsAndActiveProfile) {
    AppConfig c;
    c.enabled = false;
    c.checkForUpdates = false;
    ProfileSettings s;
    s.minTapStrength = 5;
    s.modelChoice = "centroid";
    s.actions = ZoneAction::defaults(Grid{2, 3});
    // Setting the group must leave the application-wide switches alone, which is why two of them
    // were turned off first.
    c.setProfileSettings(s);
    EXPECT_EQ(c.profileSettings(), s);
    EXPECT_FALSE(c.enabled);
    EXPECT_FALSE(c.checkForUpdates);

    EXPECT_FALSE(c.hasProfiles());
    EXPECT_EQ(c.activeProfile(), std::nullopt);
    // A single profile does not count as having profiles; it takes two.
    c.profiles = {withID("desk")};
    EXPECT_FALSE(c.hasProfiles());
    c.profiles.push_back(withID("sofa"));
    EXPECT_TRUE(c.hasProfiles());
    c.activeProfileID = "sofa";
    EXPECT_EQ(c.activeProfileIndex(), 1u);
    EXPECT_EQ(c.activeProfile()->id, "sofa");
}

TEST(Profile, IDRules) {
    struct Case {
        std::string id;
        bool valid;
    };
    // An ID has 1 to 36 characters. ASCII letters of either case, digits and hyphens pass;
    // underscores, spaces, dots, slashes and accented letters do not.
    const std::vector<Case> cases{
        {"a1b2c3d4", true},
        {"Desk-2", true},
        {std::string(36, 'a'), true},
        {"", false},
        {std::string(37, 'a'), false},
        {"desk_2", false},
        {"caf\u00E9", false},
        {"a/b", false},
        {"..", false},
        {"my desk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Profile::isValidID(c.id), c.valid);
    }
    // The IDs are random, so several are drawn. Each is eight lower-case hexadecimal digits, a
    // narrower form than the rule above allows.
    for (int i = 0; i < 50; ++i) {
        const std::string id = Profile::newID();
        EXPECT_EQ(id.size(), 8u);
        EXPECT_TRUE(Profile::isValidID(id));
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(Profile, NameProblems) {
    Profile desk{"d1"};
    desk.name = "Desk";
    Profile cafe{"c1"};
    cafe.name = "Caf\u00E9";
    Profile sofa{"s1"};
    sofa.name = " Sofa ";
    const std::vector<Profile> among{desk, cafe, sofa};
    const std::string tooLong = "Use 24 characters or fewer.";
    struct Case {
        std::string name;
        std::optional<std::string> excluding;
        std::optional<std::string> problem;
    };
    // The entered name is trimmed before anything else, including no-break and em spaces, tabs and
    // line breaks. Clashes ignore case and accents, so "Cafe" meets "Café", but a space inside the
    // name counts. The message quotes the trimmed name as typed, not the stored one. Excluding an
    // ID lets a profile keep its own name when it is edited.
    const std::vector<Case> cases{
        {"   ", {}, "Give the profile a name."},
        {"\u00A0\n\t", {}, "Give the profile a name."},
        {std::string(25, 'x'), {}, tooLong},
        {std::string(24, 'x'), {}, std::nullopt},
        // 24 user-perceived characters, each a letter with a combining accent (48 code points).
        {[] {
             std::string s;
             for (int i = 0; i < 24; ++i)
                 s += "e\u0301";
             return s;
         }(),
         {},
         std::nullopt},
        {"  desk  ", {}, "There's already a profile called \u201Cdesk\u201D."},
        {"desk\n", {}, "There's already a profile called \u201Cdesk\u201D."},
        {"\tDESK", {}, "There's already a profile called \u201CDESK\u201D."},
        {"\u2003Desk\u00A0", {}, "There's already a profile called \u201CDesk\u201D."},
        {"De sk", {}, std::nullopt},
        // The stored name " Sofa " is compared untrimmed, so no trimmed name clashes with it.
        {"Sofa", {}, std::nullopt},
        {" Sofa ", {}, std::nullopt},
        {"  desk  ", "d1", std::nullopt},
        {"Cafe", {}, "There's already a profile called \u201CCafe\u201D."},
        {"CAF\u00C9", {}, "There's already a profile called \u201CCAF\u00C9\u201D."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Profile::problem(c.name, among, c.excluding), c.problem);
    }
}

TEST(Profile, SuggestionsAndSymbols) {
    const std::vector<std::pair<std::string, std::string>> suggestions{
        {"Desk", "table.furniture"}, {"Lap", "figure.seated.side"},   {"Sofa", "sofa"},
        {"Bed", "bed.double"},       {"Caf\u00E9", "cup.and.saucer"}, {"Travel", "airplane"}};
    // Checked before the loop, because the loop indexes both lists by the expected size.
    ASSERT_EQ(Profile::suggestions().size(), suggestions.size());
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        EXPECT_EQ(Profile::suggestions()[i].name, suggestions[i].first) << i;
        EXPECT_EQ(Profile::suggestions()[i].symbol, suggestions[i].second) << i;
    }
    const std::vector<std::string> symbols{"laptopcomputer",
                                           "table.furniture",
                                           "lamp.desk",
                                           "studentdesk",
                                           "figure.seated.side",
                                           "sofa",
                                           "chair.lounge",
                                           "bed.double",
                                           "house",
                                           "building.2",
                                           "briefcase",
                                           "books.vertical",
                                           "cup.and.saucer",
                                           "fork.knife",
                                           "airplane",
                                           "tram",
                                           "car",
                                           "tree",
                                           "beach.umbrella",
                                           "moon"};
    // Order matters as well as content, so adding or moving a symbol means changing this list.
    EXPECT_EQ(std::vector<std::string>(Profile::symbols().begin(), Profile::symbols().end()), symbols);
}

TEST(Profile, NewIDDrawsAgainWhileTheIDIsTaken) {
    // The first two draws spell IDs that are taken. The second also tests the padding: without
    // leading zeros it would give "abcd", which is free and would be returned too early.
    std::vector<std::uint32_t> draws{0xdeadbeef, 0x0000abcd, 0x12345678};
    size_t next = 0;
    // A draw past the third makes at() throw, so a loop that fails to stop ends the test with an
    // error.
    auto draw = [&] { return draws.at(next++); };
    const std::vector<Profile> existing{withID("deadbeef"), withID("0000abcd")};
    EXPECT_EQ(Profile::newID(existing, draw), "12345678");
    EXPECT_EQ(next, 3u);
}

} // namespace
} // namespace pelmix
