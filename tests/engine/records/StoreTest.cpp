/*
 * Exercises the store that keeps configuration and datasets as JSON files in one data directory,
 * against real files in a temporary folder. The tests follow a file through its life: where it
 * lies, how it is saved and loaded, what happens when it is damaged, too large or unreadable, and
 * how it is trashed. Loading answers with defaults when it fails, so the tests look at the folder
 * and the captured log to tell the failures apart. A store also remembers failures: a file it
 * could neither read nor set aside blocks later saves to the same path until a load succeeds.
 */
#include "engine/records/Store.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/SmallDisk.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pelmix {
namespace {
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

// 2026-12-14T17:35:39Z
constexpr std::time_t kStamp = 1797269739;

// Builds a tap with full windows of kWindowRows rows. The fractions and negative numbers make a
// round trip sensitive to lost decimals or signs; pass std::nullopt as lid for a tap that has
// none.
TapSample sample(std::int64_t id, std::string label, std::optional<std::int64_t> lid = 97) {
    TapSample s{id, std::move(label), 1797269700.25, lid, 4.5, 0.02, {}, {}};
    s.g.assign(kWindowRows, {0.5, -1.25, 2.0});
    s.a.assign(kWindowRows, {0.001, 0.0, -0.002});
    return s;
}

// Gives each test its own directory, log capture and store. The order of the members matters: temp
// must be constructed before store, which takes its path, and is destroyed after it.
class StoreTest : public ::testing::Test {
protected:
    test::TempDir temp;
    test::ScopedLogCapture log;
    // The clock stands still, so the names of files set aside can be written out in full, and two
    // files damaged in one test compete for the same name.
    Store store{temp.path(), [] { return kStamp; }};

    // Lists the names directly inside dir, folders included but without their contents. They are
    // sorted because directory iteration has no specified order, and the tests compare whole
    // lists.
    std::vector<std::string> files(const fs::path& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(StoreDirectory, ArgumentThenEnvironmentThenXdgDataHome) {
    test::TempDir temp;
    test::ScopedEnv xdg("XDG_DATA_HOME", (temp.path() / "xdg").c_str());
    {
        test::ScopedEnv env("PELMIX_DATA_DIR", nullptr);
        // Without an argument or PELMIX_DATA_DIR the store uses a Pelmix folder under
        // XDG_DATA_HOME, and its constructor creates that folder.
        Store s;
        EXPECT_EQ(s.directory(), temp.path() / "xdg" / "Pelmix");
        EXPECT_TRUE(fs::is_directory(s.directory()));
        EXPECT_TRUE(s.usesTrash);
    }
    {
        test::ScopedEnv env("PELMIX_DATA_DIR", (temp.path() / "env" / "nested").c_str());
        // The variable names the data directory itself: no Pelmix folder is added, and missing
        // parents are created too.
        EXPECT_EQ(Store().directory(), temp.path() / "env" / "nested");
        EXPECT_TRUE(fs::is_directory(temp.path() / "env" / "nested"));
        EXPECT_EQ(Store(temp.path() / "arg").directory(), temp.path() / "arg");
    }
    {
        test::ScopedEnv env("PELMIX_DATA_DIR", "relative-data");
        EXPECT_EQ(Store(temp.path() / "arg").directory(), temp.path() / "arg");
        EXPECT_EQ(Store().directory(), fs::current_path() / "relative-data");
        // A relative path resolves against the working directory, outside temp, so the folder made
        // there has to be removed by hand.
        fs::remove_all(fs::current_path() / "relative-data");
    }
    {
        test::ScopedEnv env("PELMIX_DATA_DIR", "");
        EXPECT_EQ(Store().directory(), fs::current_path());
        EXPECT_EQ(Store().configURL(), fs::current_path() / "config.json");
    }
}

TEST_F(StoreTest, FileLocations) {
    EXPECT_EQ(store.configURL(), temp / "config.json");
    EXPECT_EQ(store.datasetURL(), temp / "dataset.json");
    EXPECT_EQ(store.datasetURL("default"), temp / "dataset.json");
    // A profile name that would lead out of the profiles folder falls back to the default
    // dataset's file and does not become part of a path.
    EXPECT_EQ(store.datasetURL("../x"), temp / "dataset.json");
    EXPECT_EQ(store.datasetURL(""), temp / "dataset.json");
    EXPECT_EQ(store.datasetURL("desk"), temp / "profiles" / "desk.json");
    EXPECT_EQ(store.statusURL(), temp / "status.json");
    EXPECT_EQ(store.micRecoveryURL(), temp / "mic-restore.json");
    // The time is UTC with hyphens for the colons, and it goes before the extension: 17:35:39
    // becomes 17-35-39. From the second attempt on, the attempt's number follows the time.
    EXPECT_EQ(Store::quarantineName("config.json", kStamp), "config.corrupt-2026-12-14T17-35-39Z.json");
    EXPECT_EQ(Store::quarantineName("desk.json", kStamp, 2), "desk.corrupt-2026-12-14T17-35-39Z-2.json");
}

TEST_F(StoreTest, MissingFilesGiveDefaultsAndLeaveNothingBehind) {
    EXPECT_EQ(store.loadConfig(), AppConfig());
    EXPECT_EQ(store.loadDataset("desk"), Dataset());
    // A missing file is an ordinary first start: loading neither writes the defaults to disk nor
    // logs a line.
    EXPECT_TRUE(files(temp.path()).empty());
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(StoreTest, ConfigRoundTripsPrettyWithSortedKeys) {
    AppConfig c;
    c.minConfidence = 0.75;
    c.actions = ZoneAction::defaults(Grid{2, 2});
    store.save(c);
    EXPECT_EQ(store.loadConfig(), c);
    const std::string text = readText(store.configURL());
    // A line break and two spaces before a key show the indented form; the next check relies on
    // sorted keys, where minConfidence comes before minTapStrength.
    EXPECT_NE(text.find("\n  \"actions\""), std::string::npos);
    EXPECT_LT(text.find("\"minConfidence\""), text.find("\"minTapStrength\""));
    // The configuration is alone in the folder, so a save leaves no temporary file behind.
    EXPECT_EQ(files(temp.path()), std::vector<std::string>{"config.json"});
}

TEST_F(StoreTest, DatasetRoundTripsCompactWithPeakKeysAndOptionalLid) {
    // The middle tap has no lid, so the file must leave out that key while the other taps keep
    // theirs.
    Dataset d{Grid{3, 3}, {sample(1, "z0"), sample(2, "noise", std::nullopt), sample(3, "z8")}};
    store.save(d, "desk");
    EXPECT_TRUE(fs::exists(temp / "profiles" / "desk.json"));
    EXPECT_EQ(store.loadDataset("desk"), d);
    const Json written = Json::parse(readText(temp / "profiles" / "desk.json"));
    const Json& first = written["samples"][0];
    EXPECT_TRUE(first.contains("peak_g"));
    EXPECT_TRUE(first.contains("peak_a"));
    EXPECT_FALSE(first.contains("peakG"));
    EXPECT_EQ(first["lid"], 97);
    EXPECT_FALSE(written["samples"][1].contains("lid"));
    EXPECT_EQ(readText(temp / "profiles" / "desk.json").find('\n'), std::string::npos);
    // Written sample by sample, the text is the whole record's.
    EXPECT_EQ(readText(temp / "profiles" / "desk.json"), jsonfield::compact(toJson(d)));

    store.save(Dataset(), "default");
    EXPECT_TRUE(fs::exists(temp / "dataset.json"));
    store.save(Dataset(), "../escape");
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "escape.json"));
}

TEST_F(StoreTest, SavingTheDefaultDatasetCreatesNoProfilesFolder) {
    store.save(Dataset());
    EXPECT_FALSE(fs::exists(store.profilesDirectory()));
}

TEST_F(StoreTest, SampleFieldsAreRequiredExceptLid) {
    const Json good = toJson(sample(1, "z0"));
    EXPECT_EQ(tapSampleFromJson(good), sample(1, "z0"));
    // An explicit null is read like an absent lid, although the encoder leaves the key out.
    Json nullLid = good;
    nullLid["lid"] = nullptr;
    EXPECT_EQ(tapSampleFromJson(nullLid).lid, std::nullopt);
    for (const char* key : {"id", "label", "wall", "g", "a", "peak_g", "peak_a"}) {
        // Each round starts from the intact record and drops one key, so a throw can only come
        // from that key.
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(tapSampleFromJson(missing), DecodeError) << key;
    }
    Json badRow = good;
    // One bad row within an otherwise good window is enough to fail the tap; it is not skipped or
    // replaced by zeros.
    badRow["g"][3] = "x";
    EXPECT_THROW(tapSampleFromJson(badRow), DecodeError);
}

// The log line says why: where the text stops being JSON, or which member of which part does not decode.
TEST_F(StoreTest, DamagedFilesAreSetAsideLoggedAndReplacedByDefaults) {
    struct Case {
        std::string name;
        std::string text;
        std::string why;
    };
    // Lines, columns and profiles count from 1. The truncated text has 14 characters, so the error
    // is at column 15, just past its end. In the misspelled false the f is at column 17, and the l
    // after it, where an a was due, gives column 18.
    const std::vector<Case> cases{
        {"empty", "", "not JSON at line 1, column 1: syntax error while parsing value - unexpected end of input"},
        {"truncated", R"({"enabled": tr)", "not JSON at line 1, column 15: syntax error while parsing value"},
        {"broken on its third line", "{\n  \"enabled\": true,\n  \"playSounds\": flase\n}",
         "not JSON at line 3, column 18"},
        {"wrong type", R"({"enabled":"yes"})", "\"enabled\" is not a boolean"},
        {"profile without id", R"({"profiles":[{"id":"desk"},{"name":"Desk"}]})", "profile 2: missing \"id\""},
        {"unknown action kind", R"({"actions":{"z0":{"kind":"playPause"},"z3":{"kind":"warp"}}})",
         "the action of z3: unknown action kind \"warp\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(store.configURL(), c.text);
        log->clear();
        EXPECT_EQ(store.loadConfig(), AppConfig());
        const fs::path aside = temp / "config.corrupt-2026-12-14T17-35-39Z.json";
        EXPECT_FALSE(fs::exists(store.configURL()));
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_EQ(readText(aside), c.text);
        // One damaged file gives one log entry. The assertion also guards the indexing of entry 0
        // below.
        ASSERT_EQ(log->entries().size(), 1u);
        EXPECT_EQ(log->entries()[0].level, LogLevel::Error);
        EXPECT_EQ(log->entries()[0].category, "app");
        const std::string message = log->entries()[0].message;
        // A match at position 0 means that the message starts with this text, so the details a
        // parser adds after it are left open.
        EXPECT_EQ(message.rfind("Unreadable config.json moved to config.corrupt-2026-12-14T17-35-39Z.json: " + c.why, 0),
                  0u)
            << message;
        // The file set aside must go, or the next case would find the name taken and get one
        // ending in -2.
        fs::remove(aside);
    }
}

TEST_F(StoreTest, ADamagedDatasetIsLoggedWithThePartThatFailed) {
    const std::string good = toJson(sample(1, "z0")).dump();
    Json noPeak = toJson(sample(2, "z1"));
    noPeak.erase("peak_a");
    Json badRow = toJson(sample(3, "z1"));
    // Row 7 becomes a plain number. With two good taps before it the reason must name sample 3,
    // which shows that taps are counted from 1 and that the good ones do not hide the bad one.
    badRow["a"][7] = 0.5;
    struct Case {
        std::string text;
        std::string why;
    };
    const std::vector<Case> cases{
        {R"({"grid":{"rows":2},"samples":[]})", "\"grid\": missing \"cols\""},
        {R"({"grid":{"rows":2,"cols":2},"samples":[)" + good + "," + noPeak.dump() + "]}",
         "sample 2: missing \"peak_a\""},
        {R"({"grid":{"rows":2,"cols":2},"samples":[)" + good + "," + good + "," + badRow.dump() + "]}",
         "sample 3: a row of \"a\" is not an array"},
        {R"({"grid":{"rows":2,"cols":2}})", "missing \"samples\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        log->clear();
        writeText(store.datasetURL(), c.text);
        EXPECT_EQ(store.loadDataset(), Dataset());
        // Compares the complete list of messages, so an extra line or any further words after the
        // reason would fail.
        EXPECT_EQ(log->messages(),
                  std::vector<std::string>{"Unreadable dataset.json moved to dataset.corrupt-2026-12-14T17-35-39Z.json: " +
                                           c.why});
        fs::remove(temp / "dataset.corrupt-2026-12-14T17-35-39Z.json");
    }
}

// A file larger than any the program writes is set aside unread, as a damaged one is; one exactly at the bound is
// read. The files are sparse: their size costs no disk.
TEST_F(StoreTest, FilesLargerThanPelmixWritesAreSetAsideUnread) {
    struct Case {
        std::string name;
        fs::path file;
        std::uintmax_t most;
        std::string aside;
        std::function<void()> load;
    };
    fs::create_directories(store.profilesDirectory());
    const std::vector<Case> cases{
        {"configuration", store.configURL(), Store::mostConfigBytes, "config.corrupt-2026-12-14T17-35-39Z.json",
         [&] { EXPECT_EQ(store.loadConfig(), AppConfig()); }},
        {"dataset", store.datasetURL(), Store::mostDatasetBytes, "dataset.corrupt-2026-12-14T17-35-39Z.json",
         [&] { EXPECT_EQ(store.loadDataset(), Dataset()); }},
        {"profile", store.datasetURL("lap"), Store::mostDatasetBytes,
         "profiles/lap.corrupt-2026-12-14T17-35-39Z.json", [&] { EXPECT_EQ(store.loadDataset("lap"), Dataset()); }},
    };
    // Written out as numbers, 16 and 160 MiB, so that a change of either bound has to be made here
    // as well.
    EXPECT_EQ(Store::mostConfigBytes, 16u << 20);
    EXPECT_EQ(Store::mostDatasetBytes, 160u << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte over the bound is refused by size alone, and the message gives the size:
        // 16777217 bytes for the configuration. Exactly at the bound the file is read and fails as
        // JSON instead.
        for (const std::uintmax_t size : {c.most + 1, c.most}) {
            log->clear();
            writeText(c.file, "");
            // Growing the empty file fills it with zero bytes, which cannot begin a JSON value.
            fs::resize_file(c.file, size);
            c.load();
            ASSERT_FALSE(fs::exists(c.file));
            // The whole file is kept under its new name, whether or not it was read.
            ASSERT_EQ(fs::file_size(temp / c.aside), size);
            const auto messages = log->messages();
            ASSERT_EQ(messages.size(), 1u);
            const std::string said = "Unreadable " + store.shownName(c.file) + " moved to " + c.aside + ": ";
            if (size > c.most)
                EXPECT_EQ(messages[0], said + std::to_string(size) +
                                           " bytes, larger than Pelmix ever writes it (" +
                                           std::to_string(c.most >> 20) + " MiB at most)");
            else // read, and found to be no JSON: a file of zeros
                EXPECT_EQ(messages[0].rfind(said + "not JSON at line 1, column 1", 0), 0u) << messages[0];
            fs::remove(temp / c.aside);
        }
    }
}

// Texts within the size bound that would cost a parser without bounds far more than their size: each is refused
// at the bound it passes, as a damaged file, and the reason says which.
TEST_F(StoreTest, TextsPastTheParsingBoundsAreSetAsideWithTheBoundTheyPassed) {
    const std::string tap = R"({"a":[],"g":[],"id":1,"label":"z0","peak_a":0,"peak_g":0,"wall":0})";
    // Joins copies of item with commas, so that "0" three times gives 0,0,0. The space is reserved
    // up front because some texts run to megabytes.
    const auto repeated = [](const std::string& item, std::size_t times) {
        std::string out;
        out.reserve((item.size() + 1) * times);
        for (std::size_t i = 0; i < times; ++i)
            (out += i ? "," : "") += item;
        return out;
    };
    struct Case {
        std::string name;
        fs::path file;
        std::string text;
        std::string why;
    };
    // Each text stays below its file's size bound, so another bound has to stop it. The 4,194,304
    // open brackets are far under 16 MiB. The million zeros alone only reach the bound on values;
    // what encloses them passes it. The hundred thousand zeros are within that total but too many
    // for one element.
    const std::vector<Case> cases{
        {"unclosed arrays", store.configURL(), std::string(4 << 20, '['), "nested deeper than 16 levels"},
        {"a configuration nested deeper than any",
         store.configURL(), R"({"actions":{"z0":{"kind":[[[[[[[[[[[[[[[[["x"]]]]]]]]]]]]]]]]]}}})",
         "nested deeper than 16 levels"},
        {"a million numbers", store.configURL(), R"({"actions":[)" + repeated("0", 1'000'000) + "]}",
         "more than 1000000 values"},
        {"a tap of a hundred thousand values", store.datasetURL(),
         R"({"grid":{"cols":2,"rows":2},"samples":[{"a":[],"g":[[)" + repeated("0", 100'000) +
             R"(]],"id":1,"label":"z0","peak_a":0,"peak_g":0,"wall":0}]})",
         "element 1 of \"samples\" has more than 65536 values"},
        {"twice the most taps and one", store.datasetURL(),
         R"({"grid":{"cols":2,"rows":2},"samples":[)" + repeated(tap, 2 * Dataset::mostSamples + 1) + "]}",
         "more than 20000 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        writeText(c.file, c.text);
        if (c.file == store.configURL())
            EXPECT_EQ(store.loadConfig(), AppConfig());
        else
            EXPECT_EQ(store.loadDataset(), Dataset());
        const std::string aside = Store::quarantineName(c.file, kStamp);
        // Refusing a text partway through must not cut the file: all its bytes are still there
        // under the new name.
        EXPECT_EQ(fs::file_size(temp / aside), c.text.size());
        EXPECT_EQ(log->messages(), std::vector<std::string>{"Unreadable " + c.file.filename().string() +
                                                            " moved to " + aside + ": " + c.why});
        fs::remove(temp / aside);
    }
}

// The largest dataset the program writes, the most taps with the longest values it stores (±65536 to three and
// four decimals, the longest id, wall time and peaks), stays well within the bounds the file is read with.
TEST_F(StoreTest, TheLargestDatasetPelmixWritesIsWithinTheBoundsItIsReadWith) {
    // The id has 19 digits, and the peaks carry a sign, 17 significant digits and a three-digit
    // exponent, about as long as a double gets in text.
    TapSample longest{std::numeric_limits<std::int64_t>::max(), "noise", 1799999999.123456, 180,
                      -1.2345678901234567e-300, -1.2345678901234567e-300, {}, {}};
    longest.g.assign(kWindowRows, {-65535.999, -65535.999, -65535.999});
    longest.a.assign(kWindowRows, {-65535.9999, -65535.9999, -65535.9999});
    // The size grows evenly with the number of taps, so ten are enough to work out the size of a
    // full dataset.
    constexpr std::size_t taps = 10;
    Dataset d{Grid{6, 6}, {}};
    for (std::size_t i = 0; i < taps; ++i)
        d.samples.push_back(longest);
    const std::string text = encodeDataset(d);
    const double bytesPerTap = double(text.size()) / taps;
    // The factor leaves a quarter of headroom. With 10000 taps and 160 MiB, a tap may take at most
    // about 13421 bytes; the measured size is printed on failure.
    EXPECT_LT(bytesPerTap * Dataset::mostSamples * 1.25, double(Store::mostDatasetBytes)) << bytesPerTap;
    // Ten such taps decode within their share of the values of twice the most taps.
    const std::size_t share = Store::mostDatasetValues * taps / (2 * Dataset::mostSamples);
    // Only the bound on values is tightened here. Ten of 20000 taps get a two-thousandth of it, so
    // passing means that a file with twice the usual taps fits as well.
    EXPECT_EQ(decodeDataset(text, {.values = share}), d);
}

// Up to twice the most taps a dataset records still load: a file of an older version, or edited by hand.
TEST_F(StoreTest, TwiceTheMostTapsStillLoad) {
    Dataset d{Grid{2, 2}, {}};
    // The taps have empty windows, which keeps 20000 of them small; the number of taps is what is
    // tested, not the size of the file.
    for (std::size_t i = 0; i < 2 * Dataset::mostSamples; ++i)
        d.samples.push_back(TapSample{static_cast<std::int64_t>(i + 1), "z0", 0, {}, 0, 0, {}, {}});
    writeText(store.datasetURL(), encodeDataset(d));
    EXPECT_EQ(store.loadDataset(), d);
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(StoreTest, SecondDamagedFileInTheSameSecondKeepsTheFirst) {
    fs::create_directories(store.profilesDirectory());
    writeText(temp / "profiles" / "desk.json", "first");
    EXPECT_EQ(store.loadDataset("desk"), Dataset());
    // This text is valid JSON whose only tap lacks a label, so its reason differs from that of the
    // first file and the two cannot be confused.
    writeText(temp / "profiles" / "desk.json", R"({"grid":{"rows":2,"cols":2},"samples":[{"id":1}]})");
    log->clear();
    EXPECT_EQ(store.loadDataset("desk"), Dataset());
    EXPECT_EQ(readText(temp / "profiles" / "desk.corrupt-2026-12-14T17-35-39Z.json"), "first");
    EXPECT_TRUE(fs::exists(temp / "profiles" / "desk.corrupt-2026-12-14T17-35-39Z-2.json"));
    // Named by its path in the data directory.
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Unreadable profiles/desk.json moved to "
                                                        "profiles/desk.corrupt-2026-12-14T17-35-39Z-2.json: sample 1: "
                                                        "missing \"label\""});
}

TEST_F(StoreTest, AFileThatCannotBeReadIsNeverOverwritten) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    // Each make puts something at the path that exists but cannot be read as a file. The reasons
    // differ because the folder gives the system's message and the FIFO is recognised as no
    // regular file.
    const std::vector<Case> cases{
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
        // A FIFO would block a plain open until a writer came along.
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new store, because a store remembers that a path is not to be saved
        // to.
        Store fresh{temp.path(), [] { return kStamp; }};
        log->clear();
        c.make(fresh.configURL());
        EXPECT_EQ(fresh.loadConfig(), AppConfig());
        EXPECT_TRUE(log->contains("Couldn't read config.json: " + c.reason));
        AppConfig changed;
        changed.enabled = false;
        fresh.save(changed);
        fresh.save(changed);
        EXPECT_TRUE(fs::exists(fs::symlink_status(fresh.configURL())));
        EXPECT_FALSE(fs::is_regular_file(fresh.configURL()));
        // One line for the failed read and one for the refused saves: the second save is refused
        // silently.
        EXPECT_EQ(log->messages().size(), 2u);
        EXPECT_TRUE(log->contains("Not saving config.json"));
        // No stray temporary file was left.
        EXPECT_EQ(files(temp.path()), std::vector<std::string>{"config.json"});

        // Saves stay refused until the file has been read whole again; then saving over it loses nothing.
        fs::remove(fresh.configURL());
        // The path is free now, yet the save must still be refused: the store goes by its last
        // load, not by what is on disk.
        fresh.save(changed);
        EXPECT_FALSE(fs::exists(fresh.configURL()));
        writeText(fresh.configURL(), "{}");
        // This load succeeds and lifts the block, so the next save lands and can be read back.
        EXPECT_EQ(fresh.loadConfig(), AppConfig());
        fresh.save(changed);
        EXPECT_EQ(fresh.loadConfig(), changed);
        fs::remove(fresh.configURL());
    }
}

TEST_F(StoreTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
    writeText(store.configURL(), "not json");
    // Every name the damaged file could be set aside under is taken.
    for (int attempt = 1; attempt <= 100; ++attempt)
        writeText(temp / Store::quarantineName("config.json", kStamp, attempt), "older");
    // With all hundred names taken the store gives up and leaves the file where it is. The reason
    // still points into the text: after the n of "not", JSON could only go on to null, so the
    // error is at column 2.
    EXPECT_EQ(store.loadConfig(), AppConfig());
    EXPECT_TRUE(log->contains("Couldn't move unreadable config.json aside (not JSON at line 1, column 2"));
    EXPECT_FALSE(log->contains("moved to"));
    // The damaged text is now the only copy, so the save has to leave it alone.
    store.save(AppConfig());
    EXPECT_EQ(readText(store.configURL()), "not json");
    EXPECT_EQ(readText(temp / Store::quarantineName("config.json", kStamp, 1)), "older");
}

TEST_F(StoreTest, FailedSaveLeavesTheOldFileIntact) {
    Dataset d{Grid{2, 2}, {sample(1, "z0")}};
    store.save(d);
    const std::string before = readText(store.datasetURL());
    Dataset bad = d;
    bad.samples.push_back(sample(2, "z1"));
    // JSON has no form for NaN. The bad value sits in the second tap, so encoding fails after the
    // first tap has gone through, and nothing of that partial text may reach the file.
    bad.samples.edit(1).g[10][1] = std::nan("");
    store.save(bad);
    EXPECT_EQ(readText(store.datasetURL()), before);
    EXPECT_TRUE(log->contains("Couldn't save dataset.json"));
    AppConfig config;
    config.minTapStrength = INFINITY;
    store.save(config);
    EXPECT_FALSE(fs::exists(store.configURL()));
    // Neither failed save left a configuration or a temporary file behind.
    EXPECT_EQ(files(temp.path()), std::vector<std::string>{"dataset.json"});
}

// A folder removed while the program runs (by hand, an unmounted disk) is made again by the next save.
TEST_F(StoreTest, ASaveIntoAVanishedFolderMakesItAgain) {
    const Store inner{temp / "data", [] { return kStamp; }};
    fs::remove_all(temp / "data");
    EXPECT_EQ(inner.save(Dataset{Grid{2, 3}, {}}), SaveResult::written);
    EXPECT_EQ(inner.loadDataset().grid, (Grid{2, 3}));
    fs::remove_all(temp / "data");
    // A profile needs two levels made again, the data directory and the profiles folder inside it.
    EXPECT_EQ(inner.save(Dataset{Grid{3, 3}, {}}, "desk"), SaveResult::written);
    EXPECT_EQ(inner.loadDataset("desk").grid, (Grid{3, 3}));
    EXPECT_TRUE(log->entries().empty());
}

// What a save answers tells whether another try can help: a full disk can change, a kept file or a value without a
// JSON form cannot. A failure that repeats is logged once, and the save that lands after it says so.
TEST_F(StoreTest, ASaveSaysWhetherItLandedAndLogsARepeatedFailureOnce) {
    fs::create_directories(temp / "disk");
    test::SmallDisk mounted{temp / "disk", 256 * 1024};
    // Mounting a file system may not be permitted where the tests run; the test is then skipped,
    // not failed.
    if (!mounted.mounted())
        GTEST_SKIP() << "no disk of its own: " << mounted.error();
    const Store small{temp / "disk", [] { return kStamp; }};
    mounted.fill();
    const Dataset dataset{Grid{2, 2}, {sample(1, "z0")}};
    EXPECT_EQ(small.save(dataset), SaveResult::failed);
    EXPECT_EQ(small.save(dataset), SaveResult::failed);
    EXPECT_EQ(small.save(AppConfig()), SaveResult::failed);
    // Three failed saves give two lines: the repeated failure is counted for each file separately,
    // so the dataset's does not silence the configuration's.
    EXPECT_EQ(log->messages(),
              (std::vector<std::string>{"Couldn't save dataset.json: No space left on device",
                                        "Couldn't save config.json: No space left on device"}));
    mounted.makeRoom();
    EXPECT_EQ(small.save(dataset), SaveResult::written);
    EXPECT_EQ(small.loadDataset(), dataset);
    EXPECT_TRUE(log->contains("Saved dataset.json, which couldn't be saved before"));
    EXPECT_EQ(small.save(dataset), SaveResult::written);
    // The recovery is announced once. The save just before this found no earlier failure and said
    // nothing.
    EXPECT_EQ(log->count("Saved dataset.json"), 1);

    Dataset notFinite = dataset;
    notFinite.samples.edit(0).peakG = std::nan("");
    // The disk has room again, so this answer comes from the value alone: trying again cannot
    // help.
    EXPECT_EQ(small.save(notFinite), SaveResult::refused);
    fs::create_directories(small.configURL());
    // A folder in place of the file makes the load fail, and that is what turns the next save into
    // a refusal.
    EXPECT_EQ(small.loadConfig(), AppConfig());
    EXPECT_EQ(small.save(AppConfig()), SaveResult::refused);
}

TEST_F(StoreTest, ReadersNeverSeeAPartialFile) {
    Dataset small{Grid{2, 2}, {sample(1, "z0")}};
    // The two datasets differ in grid and in number of taps, so a mixture of both files would
    // equal neither.
    Dataset large{Grid{3, 3}, {}};
    for (int i = 0; i < 12; ++i)
        large.samples.push_back(sample(i, zoneLabel(i % 9)));
    store.save(small);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        // Starts with the large dataset, since the small one is already on disk, and then
        // alternates, so each save changes the length of the file.
        for (int i = 0; i < 12; ++i)
            store.save(i % 2 ? small : large);
        done = true;
    });
    int reads = 0;
    // Reads at least five times even if the writer finishes first, so the comparison does not pass
    // for want of reads.
    while (!done || reads < 5) {
        const Dataset d = store.loadDataset();
        EXPECT_TRUE(d == small || d == large);
        ++reads;
    }
    writer.join();
    // A partial file would have failed to parse and been set aside with this word in the log.
    EXPECT_FALSE(log->contains("Unreadable"));
}

TEST_F(StoreTest, TrashMovesTheDatasetIntoTheUserTrash) {
    // The Trash is placed inside temp, so the user's own stays untouched. The store already exists
    // at this point, so the folder is looked up when something is trashed.
    test::ScopedEnv xdg("XDG_DATA_HOME", (temp / "xdg").c_str());
    store.trashDataset("desk"); // never saved: nothing happens
    EXPECT_TRUE(log->entries().empty());
    store.save(Dataset{Grid{2, 3}, {}}, "desk");
    store.trashDataset("desk");
    EXPECT_FALSE(fs::exists(store.datasetURL("desk")));
    EXPECT_TRUE(fs::exists(temp / "xdg" / "Trash" / "files" / "desk.json"));
    // The desktop Trash keeps a record beside each file, with the original path and the time of
    // deletion, from which a file manager can restore it.
    const std::string info = readText(temp / "xdg" / "Trash" / "info" / "desk.json.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + (temp / "profiles" / "desk.json").string()), std::string::npos);
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    // A second file of the same name gets its own name in the Trash.
    store.save(Dataset(), "desk");
    store.trashDataset("desk");
    EXPECT_TRUE(fs::exists(temp / "xdg" / "Trash" / "files" / "desk.2.json"));

    // Without the Trash the file is removed outright.
    store.usesTrash = false;
    store.save(Dataset());
    store.trashDataset("default");
    EXPECT_FALSE(fs::exists(store.datasetURL()));
    EXPECT_EQ(files(temp / "xdg" / "Trash" / "files"), (std::vector<std::string>{"desk.2.json", "desk.json"}));
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(StoreTest, AFailedMoveToTheTrashIsLoggedAndKeepsTheFile) {
    // A file where the Trash folder belongs: the Trash cannot be made.
    test::ScopedEnv xdg("XDG_DATA_HOME", (temp / "xdg").c_str());
    fs::create_directories(temp / "xdg");
    writeText(temp / "xdg" / "Trash", "");
    store.save(Dataset{Grid{2, 3}, {}}, "desk");
    store.trashDataset("desk");
    EXPECT_TRUE(fs::exists(store.datasetURL("desk")));
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "app");
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    // The system supplies the words for ENOTDIR, so the expected text is taken from the same place
    // and not spelled out.
    EXPECT_EQ(entries[0].message,
              "Couldn't move desk.json to the Trash: " + std::error_code(ENOTDIR, std::generic_category()).message());
}

TEST(DatasetCounts, CountLabelsAndZoneTaps) {
    EXPECT_EQ(Dataset().zoneTapCount(), 0);
    Dataset d;
    for (const char* label : {"z0", "z0", "noise", "z3"})
        d.samples.push_back(TapSample{0, label, 0, {}, 0, 0, {}, {}});
    // Noise is a label but not a zone, so three of the four taps count.
    EXPECT_EQ(d.zoneTapCount(), 3);
    EXPECT_EQ(d.count("z0"), 2);
    EXPECT_EQ(d.count("noise"), 1);
    EXPECT_EQ(d.count("z1"), 0);
}

TEST(NormalizedWindow, PadsAndCutsToTheTapWindowShape) {
    // A row is cut or padded with zeros to three numbers: the fourth of the first row is dropped,
    // {5} becomes {5, 0, 0}, and the empty row becomes zeros, like the rows added after it.
    StoredRows rows{{1, 2, 3, 4}, {5}, {}};
    Window w = normalizedWindow(rows);
    ASSERT_EQ(w.size(), kWindowRows);
    EXPECT_EQ(w[0], (Vec3{1, 2, 3}));
    EXPECT_EQ(w[1], (Vec3{5, 0, 0}));
    EXPECT_EQ(w[2], (Vec3{0, 0, 0}));
    EXPECT_EQ(w[159], (Vec3{0, 0, 0}));
    StoredRows many(500, {7, 8, 9});
    EXPECT_EQ(normalizedWindow(many).size(), kWindowRows);
    // A window that already has the right shape comes back unchanged, so normalizing it again does
    // no harm.
    EXPECT_EQ(normalizedWindow(storedRows(w)), w);
}

} // namespace
} // namespace pelmix
