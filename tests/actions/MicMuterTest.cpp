#include "actions/MicMuter.h"
#include "fakes/FakeAudioInputs.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace pelmix {
namespace {
namespace fs = std::filesystem;
using test::FakeAudioInputs;
using Json = nlohmann::json;

AudioInput stereo(std::string uid, bool muted, float left, float right) {
    return {std::move(uid), muted, {std::max(left, right), left, right}};
}

class MicMuterTest : public ::testing::Test {
protected:
    test::TempDir temp;
    FakeAudioInputs audio;
    fs::path file = temp / "mic-restore.json";
    std::optional<MicMuter> muter;

    void SetUp() override {
        audio.devices = {stereo("mic1", false, 0.75f, 0.5f)};
        muter.emplace(audio, file);
    }

    Json stored() const { return Json::parse(test::readText(file)); }

    // Runs crash recovery and the server's answers; the count, or nullopt when recovery has not finished.
    std::optional<int> recover() {
        std::optional<int> result;
        muter->recoverAfterCrash([&](int n) { result = n; });
        audio.answer();
        return result;
    }
};

TEST_F(MicMuterTest, MutingOneMicrophoneSavesItsValuesBeforeSilencingIt) {
    bool fileBeforeFirstWrite = false;
    audio.beforeWrite = [&](const FakeAudioInputs::Write&) {
        if (audio.writes.empty())
            fileBeforeFirstWrite = fs::exists(file);
    };
    EXPECT_EQ(muter->mute(), 1);
    EXPECT_TRUE(fileBeforeFirstWrite);
    EXPECT_TRUE(muter->isEngaged());

    const Json expected = Json::parse(R"([{"uid":"mic1","mute":0,"volumes":[
        {"element":0,"value":0.75},{"element":1,"value":0.75},{"element":2,"value":0.5}]}])");
    EXPECT_EQ(stored(), expected);
    const std::string text = test::readText(file);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";

    EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{
                                FakeAudioInputs::mute("mic1", true), FakeAudioInputs::volume("mic1", 0, 0),
                                FakeAudioInputs::volume("mic1", 1, 0), FakeAudioInputs::volume("mic1", 2, 0)}));
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", true, 0, 0));
}

TEST_F(MicMuterTest, ReassertCapturesOncePerEngagementAndSilencesAgain) {
    muter->mute();
    // The user unmutes by hand and turns the volume up; a microphone is plugged in.
    *audio.device("mic1") = stereo("mic1", false, 0.9f, 0.9f);
    audio.devices.push_back({"usb", true, {0.25f, 0.25f}});
    audio.writes.clear();

    muter->reassert();
    EXPECT_EQ(muter->mutedCount(), 2);
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", true, 0, 0));
    EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", true, {0, 0}}));
    const Json file = stored();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["volumes"][0]["value"], 0.75) << "saved values are those from before the first muting";
    EXPECT_EQ(file[1], Json::parse(R"({"uid":"usb","mute":1,"volumes":[
        {"element":0,"value":0.25},{"element":1,"value":0.25}]})"));

    muter->restore();
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", false, 0.75f, 0.5f));
    EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", true, {0.25f, 0.25f}}));
}

TEST_F(MicMuterTest, RestoreSetsVolumesThenMuteAndDeletesTheFileOnceTheServerConfirmed) {
    audio.devices.push_back({"usb", true, {0.25f, 0.25f}});
    muter->mute();
    audio.answer();
    audio.writes.clear();

    muter->restore();
    EXPECT_FALSE(muter->isEngaged());
    EXPECT_EQ(muter->mutedCount(), 0);
    EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{
                                FakeAudioInputs::volume("mic1", 0, 0.75f), FakeAudioInputs::volume("mic1", 1, 0.75f),
                                FakeAudioInputs::volume("mic1", 2, 0.5f), FakeAudioInputs::mute("mic1", false),
                                FakeAudioInputs::volume("usb", 0, 0.25f), FakeAudioInputs::volume("usb", 1, 0.25f),
                                FakeAudioInputs::mute("usb", true)}));
    EXPECT_TRUE(fs::exists(file)) << "kept until the server answers";
    audio.answer();
    EXPECT_FALSE(fs::exists(file));

    audio.writes.clear();
    muter->restore();
    EXPECT_TRUE(audio.writes.empty());
}

TEST_F(MicMuterTest, DevicesWhoseRestoreFailedStayInTheFileAndAreRetriedWhenTheServerIsBack) {
    audio.devices.push_back({"usb", false, {0.5f}});
    muter->mute();
    audio.answer();
    audio.connected = false;
    muter->restore();
    audio.answer();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored().size(), 2u);

    audio.connected = true;
    audio.refusing = {"usb"};
    audio.changed();
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", false, 0.75f, 0.5f));
    const Json left = stored();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["uid"], "usb");

    audio.refusing.clear();
    audio.changed();
    audio.answer();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", false, {0.5f}}));
}

TEST_F(MicMuterTest, TheCountHoldsOnlyDevicesActuallyMuted) {
    audio.devices.push_back({"refuses", false, {0.5f}});
    audio.refusing = {"refuses"};
    EXPECT_EQ(muter->mute(), 1);
    EXPECT_EQ(stored().size(), 2u) << "captured all the same, so it is put back too";

    audio.devices.clear();
    muter->reassert();
    EXPECT_EQ(muter->mutedCount(), 0) << "devices gone";
    EXPECT_TRUE(muter->isEngaged());
}

TEST_F(MicMuterTest, NothingToMuteLeavesTheMuterIdle) {
    audio.devices.clear();
    EXPECT_EQ(muter->mute(), 0);
    EXPECT_FALSE(muter->isEngaged());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterTest, AFailedWriteOfTheFileIsRetriedAtTheNextReassert) {
    const fs::path dir = temp / "later";
    MicMuter other(audio, dir / "mic-restore.json");
    EXPECT_EQ(other.mute(), 1) << "muting goes on without the file";
    fs::create_directory(dir);
    other.reassert();
    EXPECT_TRUE(fs::exists(dir / "mic-restore.json"));
}

TEST_F(MicMuterTest, VolumesSurviveTheFileAsTheSameFloats) {
    const float odd = 0.1234567f;
    audio.devices = {{"mic1", false, {odd}}};
    muter->mute();
    muter.reset(); // a crash would leave the file as it is now
    audio.devices = {{"mic1", true, {0}}};
    muter.emplace(audio, file);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(audio.device("mic1")->volumes[0], odd);
    EXPECT_FALSE(audio.device("mic1")->muted);
}

TEST_F(MicMuterTest, RecoveryFileDecoding) {
    struct Case {
        const char* name;
        std::string text;
        int restored;
        std::vector<FakeAudioInputs::Write> writes;
    };
    const std::vector<Case> cases = {
        {"not JSON", "[{\"uid\":", 0, {}},
        {"not an array", R"({"uid":"mic1","volumes":[]})", 0, {}},
        {"record without volumes", R"([{"uid":"mic1","mute":0}])", 0, {}},
        {"uid not a text", R"([{"uid":7,"volumes":[]}])", 0, {}},
        {"mute beyond 32 bits", R"([{"uid":"mic1","mute":4294967296,"volumes":[]}])", 0, {}},
        {"negative element", R"([{"uid":"mic1","volumes":[{"element":-1,"value":0.5}]}])", 0, {}},
        {"element not whole", R"([{"uid":"mic1","volumes":[{"element":1.5,"value":0.5}]}])", 0, {}},
        {"value not a number", R"([{"uid":"mic1","volumes":[{"element":0,"value":"loud"}]}])", 0, {}},
        {"volumes then mute, unknown keys ignored",
         R"([{"volumes":[{"element":1,"value":0.25,"x":1},{"element":0,"value":0.5}],"uid":"mic1","mute":1,"y":2}])",
         1,
         {FakeAudioInputs::volume("mic1", 1, 0.25f), FakeAudioInputs::volume("mic1", 0, 0.5f),
          FakeAudioInputs::mute("mic1", true)}},
        {"the first of two records for a device wins",
         R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic1","mute":1,"volumes":[]}])",
         1,
         {FakeAudioInputs::mute("mic1", false)}},
        {"absent devices are dropped",
         R"([{"uid":"gone","mute":0,"volumes":[]},{"uid":"mic1","volumes":[{"element":2,"value":1}]}])",
         1,
         {FakeAudioInputs::volume("mic1", 2, 1.0f)}},
        {"null mute and no volumes count as restored", R"([{"uid":"mic1","mute":null,"volumes":[]}])", 1, {}},
        {"a record with a value out of range is dropped",
         R"([{"uid":"mic1","volumes":[{"element":0,"value":-0.5}]},{"uid":"mic2","mute":0,"volumes":[]}])",
         1,
         {FakeAudioInputs::mute("mic2", false)}},
        {"a volume beyond the server's range", R"([{"uid":"mic1","volumes":[{"element":0,"value":1e9}]}])", 0, {}},
        {"an element beyond 8", R"([{"uid":"mic1","volumes":[{"element":9,"value":0.5}]}])", 0, {}},
        {"a mute other than 0 or 1", R"([{"uid":"mic1","mute":2,"volumes":[]}])", 0, {}},
        {"an element the device lacks is passed over",
         R"([{"uid":"mic1","mute":0,"volumes":[{"element":5,"value":0.5}]}])",
         1,
         {FakeAudioInputs::mute("mic1", false)}},
        {"a huge file", "[" + std::string(MicMuter::kMaxFileBytes, ' ') + "]", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio.devices = {stereo("mic1", true, 0, 0), {"mic2", true, {0}}};
        audio.writes.clear();
        test::writeText(file, c.text);
        EXPECT_EQ(recover(), c.restored);
        EXPECT_EQ(audio.writes, c.writes);
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(MicMuterTest, RecoveryWithoutAFileTouchesNothing) {
    EXPECT_EQ(recover(), 0);
    MicMuter nowhere(audio, std::nullopt);
    std::optional<int> n;
    nowhere.recoverAfterCrash([&](int count) { n = count; });
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(audio.writes.empty());
}

TEST_F(MicMuterTest, RecoveryWaitsForTheServerAndKeepsTheFileUntilItConfirmed) {
    test::writeText(file, R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic2","mute":0,"volumes":[]}])");
    audio.devices = {{"mic1", true, {}}, {"mic2", true, {}}};
    audio.connected = false;
    std::optional<int> restored;
    muter->recoverAfterCrash([&](int n) { restored = n; });
    audio.answer();
    EXPECT_FALSE(restored);
    EXPECT_TRUE(fs::exists(file));

    audio.connected = true;
    audio.changed();
    EXPECT_FALSE(restored);
    EXPECT_TRUE(fs::exists(file)) << "no answer yet";
    audio.answer();
    EXPECT_EQ(restored, 2);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(audio.device("mic1")->muted);
    EXPECT_FALSE(audio.device("mic2")->muted);
}

TEST_F(MicMuterTest, EngagingBeforeRecoveryKeepsTheOriginalValues) {
    test::writeText(file, R"([{"uid":"mic1","mute":0,"volumes":[{"element":0,"value":0.75}]}])");
    audio.devices = {{"mic1", true, {0}}};
    audio.connected = false;
    muter->recoverAfterCrash([](int) {});
    EXPECT_EQ(muter->mute(), 0);
    audio.connected = true;
    muter->reassert(); // the first tick after the server came up
    muter->restore();
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), (AudioInput{"mic1", false, {0.75f}}));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterTest, DestructionWaitsForTheServerAndKeepsWhatItDidNotConfirm) {
    muter->mute();
    audio.answer();
    muter->restore();
    muter.reset();
    EXPECT_EQ(audio.drainedFor, MicMuter::kDrainSeconds);
    EXPECT_FALSE(fs::exists(file));

    muter.emplace(audio, file);
    muter->mute();
    audio.answer();
    muter->restore();
    audio.answerOnDrain = false;
    audio.drainedFor = -1;
    muter.reset();
    EXPECT_EQ(audio.drainedFor, MicMuter::kDrainSeconds);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored()[0]["uid"], "mic1");
    audio.dropAnswers();
}

} // namespace
} // namespace pelmix
