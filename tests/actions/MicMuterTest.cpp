/*
 * Follows what MicMuter does to microphones and to the file mic-restore.json that remembers their
 * former values. FakeAudioInputs plays the sound server: writes are queued, answer() applies and
 * acknowledges them, and changed() or report() tells the muter of a new device list. Muting saves
 * a device before silencing it; restoring sends the saved values and keeps the record until the
 * server has confirmed them. The tests go from a single device through late or contradicting
 * reports, crash recovery and damaged files to the limits on records of absent devices.
 */
#include "actions/MicMuter.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeAudioInputs.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace pelmix {
namespace {
namespace fs = std::filesystem;
using test::FakeAudioInputs;
using Json = nlohmann::json;

// The first volume is that of the device as a whole, here the louder of the two channels, and the
// channels follow: left 0.75 and right 0.5 give {0.75, 0.75, 0.5}. The file numbers them the same
// way as elements 0, 1 and 2.
AudioInput stereo(std::string uid, bool muted, float left, float right) {
    return {std::move(uid), muted, {std::max(left, right), left, right}};
}

constexpr double kDay = 24 * 3600;

// Gives each test one unmuted microphone, mic1, a data directory of its own and an idle muter.
// muter is an optional so that a test can destroy it and build another on the same file, which is
// how a crash or a restart is played.
class MicMuterTest : public ::testing::Test {
protected:
    test::TempDir temp;
    test::ScopedLogCapture log;
    FakeAudioInputs audio;
    test::ManualScheduler clock;
    double wall = 1'700'000'000; // seconds since 1970
    // Reads wall at each call, so a test moves the time stored in the records by changing wall.
    // The settle and recheck delays run on clock instead.
    std::function<double()> wallClock = [this] { return wall; };
    fs::path file = temp / "mic-restore.json";
    std::vector<int> recoveries; // every count a recovery of recover() reported, in order
    // Declared last, so it is destroyed first, while the audio, clock and path it was built with
    // still exist.
    std::optional<MicMuter> muter;

    void SetUp() override {
        audio.devices = {stereo("mic1", false, 0.75f, 0.5f)};
        muter.emplace(audio, clock, file, wallClock);
    }

    Json stored() const { return Json::parse(test::readText(file)); }

    // The files set aside in the data directory.
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().filename().string().starts_with("mic-restore.corrupt-"))
                out.push_back(entry.path());
        return out;
    }

    // Runs crash recovery and the server's answers; the count, or nullopt when recovery has not finished.
    std::optional<int> recover() {
        const std::size_t before = recoveries.size();
        muter->recoverAfterCrash([this](int n) { recoveries.push_back(n); });
        audio.answer();
        return recoveries.size() > before ? std::optional<int>(recoveries.back()) : std::nullopt;
    }
};

TEST_F(MicMuterTest, MutingOneMicrophoneSavesItsValuesBeforeSilencingIt) {
    bool fileBeforeFirstWrite = false;
    // The hook runs ahead of each write, before it is added to writes; an empty list therefore
    // marks the first one. If the file came later, a crash in between would lose the values.
    audio.beforeWrite = [&](const FakeAudioInputs::Write&) {
        if (audio.writes.empty())
            fileBeforeFirstWrite = fs::exists(file);
    };
    EXPECT_EQ(muter->mute(), 1);
    EXPECT_TRUE(fileBeforeFirstWrite);
    EXPECT_TRUE(muter->isEngaged());

    // Element 0 holds the overall volume and 1 and 2 the channels; mute is 0 because the
    // microphone was not muted before, and seen is the wall time.
    const Json expected = Json::parse(R"([{"uid":"mic1","mute":0,"seen":1700000000,"volumes":[
        {"element":0,"value":0.75},{"element":1,"value":0.75},{"element":2,"value":0.5}]}])");
    EXPECT_EQ(stored(), expected);
    const std::string text = test::readText(file);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";

    // Muting sends the mute first and then the volumes, and the volume write carries a value per
    // channel without the overall one.
    EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{FakeAudioInputs::mute("mic1", true),
                                                                 FakeAudioInputs::volumes("mic1", {0, 0})}));
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", true, 0, 0));
}

TEST_F(MicMuterTest, ReassertCapturesOncePerEngagementAndSilencesAgain) {
    muter->mute();
    // The user unmutes by hand and turns the volume up; a microphone is plugged in.
    *audio.device("mic1") = stereo("mic1", false, 0.9f, 0.9f);
    // This one is muted already and has a single channel, so its saved mute has to be 1 and not 0.
    audio.devices.push_back({"usb", true, {0.25f, 0.25f}});
    audio.writes.clear();

    muter->reassert();
    audio.answer();
    EXPECT_EQ(muter->mutedCount(), 2);
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", true, 0, 0));
    EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", true, {0, 0}}));
    const Json file = stored();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["volumes"][0]["value"], 0.75) << "saved values are those from before the first muting";
    EXPECT_EQ(file[1], Json::parse(R"({"uid":"usb","mute":1,"seen":1700000000,"volumes":[
        {"element":0,"value":0.25},{"element":1,"value":0.25}]})"));

    // What the user set by hand while the muter was engaged is not what returns: mic1 goes back to
    // 0.75 and 0.5 and not to 0.9. The other one stays muted, as it was before.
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
    // Volumes go first and the mute last, the reverse of muting. usb was muted beforehand, so its
    // mute is written as true again.
    EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{
                                FakeAudioInputs::volumes("mic1", {0.75f, 0.5f}), FakeAudioInputs::mute("mic1", false),
                                FakeAudioInputs::volumes("usb", {0.25f}), FakeAudioInputs::mute("usb", true)}));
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
    // The server is back but refuses one device, so each record has to be judged by itself: mic1's
    // goes, usb's stays for the next change.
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

// The server's change reports follow its acknowledgements, as they do from a real one.
class MicMuterReportsTest : public MicMuterTest {
protected:
    void SetUp() override {
        MicMuterTest::SetUp();
        // From here on the list the muter sees is that of the last report, so a test has to call
        // report() before a change or a landed write shows. The first report makes mic1 known.
        audio.reportsLag = true;
        audio.report();
    }
    // The server applies every write sent so far and then reports the result.
    void serve() {
        audio.answer();
        audio.report();
    }
    const AudioInput before = stereo("mic1", false, 0.75f, 0.5f);
};

TEST_F(MicMuterReportsTest, SwitchingOnAgainBeforeTheRestoreIsReportedKeepsTheValuesFromBeforeTheFirstMuting) {
    muter->mute();
    serve();
    muter->restore();
    audio.answer(); // acknowledged, but the list still shows the device muted at 0 %
    EXPECT_TRUE(fs::exists(file)) << "not confirmed before the server reports it";
    // Muting reads a list that still shows 0 % and muted. Taking that as the state to save would
    // leave the microphone silent for good, so the unconfirmed record has to be taken up again.
    muter->mute();
    EXPECT_EQ(stored()[0], Json::parse(R"({"uid":"mic1","mute":0,"seen":1700000000,"volumes":[
        {"element":0,"value":0.75},{"element":1,"value":0.75},{"element":2,"value":0.5}]})"));
    serve();
    muter->restore();
    serve();
    EXPECT_EQ(*audio.device("mic1"), before);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterReportsTest, ARestoreASessionManagerUndoesIsSentAgainUntilTheServerReportsTheSavedValues) {
    muter->mute();
    serve();
    const AudioInput remembered = *audio.device("mic1"); // muted at 0 %
    audio.devices.clear();
    audio.report(); // unplugged
    muter->restore();
    serve();
    ASSERT_TRUE(fs::exists(file));

    // Plugged in again: the restore goes out; once it landed the session manager puts back what it remembered.
    audio.devices = {remembered};
    // The report sends the restore, the answer lands it, and the next line undoes it before the
    // muter has seen a report of it.
    audio.report();
    audio.answer();
    *audio.device("mic1") = remembered;
    audio.writes.clear();
    audio.report();
    EXPECT_TRUE(fs::exists(file)) << "the server reported other values";
    EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{FakeAudioInputs::volumes("mic1", {0.75f, 0.5f}),
                                                                 FakeAudioInputs::mute("mic1", false)}));
    serve();
    EXPECT_EQ(*audio.device("mic1"), before);
    EXPECT_FALSE(fs::exists(file));

    // It does so again after the report of the restore, within the settle time: sent again, and the record is
    // back in the file until the server reports the saved values once more.
    clock.advance(1.0);
    *audio.device("mic1") = remembered;
    audio.writes.clear();
    // One second after the confirmation is inside the settle time, so the muter still watches the
    // device: it sends volumes and mute again, two writes, and puts back the file it had already
    // deleted.
    audio.report();
    EXPECT_EQ(audio.writes.size(), 2u);
    EXPECT_TRUE(fs::exists(file));
    serve();
    EXPECT_EQ(*audio.device("mic1"), before);
    EXPECT_FALSE(fs::exists(file));

    // Once the settle time is over, what happens to the device is its user's business.
    clock.advance(MicMuter::kSettleSeconds);
    *audio.device("mic1") = remembered;
    audio.writes.clear();
    // The same change as before, but now the muter has let go of the device and must not work
    // against its user.
    audio.report();
    EXPECT_TRUE(audio.writes.empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterReportsTest, ARestoreThatDoesNotSettleKeepsItsRecordAndIsTriedAgainWhenTheDeviceChanges) {
    muter->mute();
    serve();
    const AudioInput silenced = *audio.device("mic1");
    muter->restore();
    // Whatever is sent, the device is reported silenced again.
    for (int i = 0; i < 5; ++i) {
        // Each round lands what was sent, turns the device back to silent, reports that and moves
        // 0.5 s on, so five rounds cover 2.5 s of the settle time.
        audio.answer();
        *audio.device("mic1") = silenced;
        audio.report();
        clock.advance(0.5);
    }
    EXPECT_FALSE(log->contains("did not come back")) << "2.5 s after the restore went out";
    clock.advance(0.5); // its settle time is 3 s
    EXPECT_TRUE(log->contains("mic1 did not come back to its saved mute and volume"));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored()[0]["volumes"][1]["value"], 0.75);

    audio.answer();
    *audio.device("mic1") = silenced;
    audio.writes.clear();
    audio.report(); // the same as last reported: nothing sent
    EXPECT_TRUE(audio.writes.empty());
    // These differ from the last reported values, which is what starts a new try; 0.1 is neither
    // the silenced nor the saved state.
    audio.device("mic1")->volumes = {0.1f, 0.1f, 0.1f};
    audio.report();
    EXPECT_FALSE(audio.writes.empty()) << "tried again when the device changed";
    serve();
    EXPECT_EQ(*audio.device("mic1"), before);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterReportsTest, ARestoreTheServerSkippedAsAlreadyDoneIsSentAgain) {
    // Makes the fake acknowledge a write without applying it when it asks for what the server
    // already has, so an acknowledgement alone proves nothing.
    audio.skipsWritesOfItsState = true;
    muter->mute();
    serve();
    const AudioInput silenced = *audio.device("mic1");
    // Off, on and off again before the server reported the first restore: that restore lands before the second
    // silencing, and the second restore, which asks for what the server then has, is skipped.
    muter->restore();
    audio.answer();
    muter->mute();
    muter->restore();
    // Each silencing and each restore of mic1 is two writes, a mute and its volumes, so 2 answers
    // exactly the silencing and leaves the restore queued.
    audio.answer(2); // the second silencing
    audio.report();
    ASSERT_EQ(audio.answer(), 2); // the second restore, acknowledged without a report to follow
    ASSERT_EQ(*audio.device("mic1"), silenced);

    // No report will follow the skipped writes, so only the muter's own recheck can find the
    // device still silent and send the restore again.
    clock.advance(MicMuter::kRecheckSeconds);
    serve();
    EXPECT_EQ(*audio.device("mic1"), before);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(log->contains("did not come back"));
}

TEST_F(MicMuterReportsTest, AMicrophoneThatAppearsWhileMutedIsSilencedWhenTheServerListsIt) {
    muter->mute();
    serve();
    audio.writes.clear();
    audio.devices.push_back({"usb", false, {0.6f, 0.6f}});
    audio.report();
    // The whole set is silenced again when a new device is listed, so mic1 is written too although
    // it is silent already. usb has one channel and gets a single 0.
    EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{
                                FakeAudioInputs::mute("mic1", true), FakeAudioInputs::volumes("mic1", {0, 0}),
                                FakeAudioInputs::mute("usb", true), FakeAudioInputs::volumes("usb", {0})}));
    serve();
    EXPECT_EQ(muter->mutedCount(), 2);
    EXPECT_EQ(stored().size(), 2u);
    audio.writes.clear();
    audio.report();
    EXPECT_TRUE(audio.writes.empty()) << "no new device, nothing sent";
}

// A microphone plugged in while they are held muted is silenced at once, and what is saved for it is what it settles
// on: the values the server reports for it in its first moments other than the muter's own (a session manager
// putting back what it remembers for the device), whether they land before or after the silencing.
TEST_F(MicMuterReportsTest, AMicrophonePluggedInWhileMutedIsSavedAsItSettles) {
    const AudioInput plugged{"usb", false, {1, 1, 1, 1}};
    const AudioInput remembered{"usb", false, {0.9f, 0.25f, 0.5f, 0.9f}};
    for (bool beforeSilencing : {true, false}) {
        SCOPED_TRACE(beforeSilencing ? "the session manager's write lands first" : "the silencing lands first");
        // Starts each round with a new muter and mic1 alone in its first state, or the second
        // order would run on what the first one left.
        SetUp();
        muter->mute();
        serve();
        audio.devices.push_back(plugged);
        audio.report();
        EXPECT_EQ(audio.writes.back(), FakeAudioInputs::volumes("usb", {0, 0, 0})) << "silenced at once";
        // Serving here lands the silencing before the remembered values arrive; without it those
        // writes are still queued when the values are reported.
        if (!beforeSilencing)
            serve();
        clock.advance(2.5); // still its first moments
        *audio.device("usb") = remembered;
        audio.writes.clear();
        audio.report();
        EXPECT_EQ(audio.writes, (std::vector<FakeAudioInputs::Write>{FakeAudioInputs::mute("usb", true),
                                                                     FakeAudioInputs::volumes("usb", {0, 0, 0})}))
            << "silenced again";
        serve();
        EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", true, {0, 0, 0, 0}}));
        // The saved values are the remembered ones and not the 1 it was plugged in with. 0.9 was a
        // float, and written out as a double it reads 0.8999999761581421.
        EXPECT_EQ(
            stored()[1],
            Json::parse(R"({"uid":"usb","mute":0,"seen":1700000000,"volumes":[{"element":0,"value":0.8999999761581421},
            {"element":1,"value":0.25},{"element":2,"value":0.5},{"element":3,"value":0.8999999761581421}]})"));

        muter->restore();
        serve();
        EXPECT_EQ(*audio.device("usb"), remembered);
        EXPECT_FALSE(fs::exists(file));
    }
}

// For a microphone there when they were muted, and for one past its first moments, what the server reports is no
// longer taken for what to restore.
TEST_F(MicMuterReportsTest, LaterChangesOfAMutedMicrophoneAreNotSaved) {
    muter->mute();
    serve();
    // The user unmutes the first microphone by hand at once, and turns it up.
    *audio.device("mic1") = stereo("mic1", false, 0.75f, 0.75f);
    // mic1 was there when the muting began, so it has no first moments in which its values are
    // taken over, however soon the change comes.
    audio.report();
    audio.devices.push_back({"usb", false, {0.5f, 0.5f}});
    audio.report();
    serve();
    // Three seconds after usb was listed its first moments are over; at 2.5 s, in the test before,
    // they were not.
    clock.advance(3.0);
    audio.device("usb")->volumes = {0.75f, 0.75f};
    audio.report();
    EXPECT_EQ(stored()[0]["volumes"][2]["value"], 0.5);
    EXPECT_EQ(stored()[1]["volumes"][1]["value"], 0.5);
    muter->restore();
    serve();
    EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", false, {0.5f, 0.5f}}));
    EXPECT_EQ(*audio.device("mic1"), before);
}

TEST_F(MicMuterTest, TheCountHoldsOnlyDevicesActuallyMuted) {
    audio.devices.push_back({"refuses", false, {0.5f, 0.5f}});
    // Refused writes leave the device as it is, so the count has to follow what became of the
    // writes and not how many were sent.
    audio.refusing = {"refuses"};
    int told = 0;
    muter->setOnStateChanged([&] { ++told; });
    muter->mute();
    audio.answer();
    EXPECT_EQ(muter->mutedCount(), 1) << "the refused one is not counted";
    EXPECT_GE(told, 1);
    EXPECT_EQ(stored().size(), 2u) << "captured all the same, so it is put back too";
    EXPECT_FALSE(audio.device("refuses")->muted);

    audio.devices.clear();
    // With no device left the count falls to 0, but the muter stays engaged until it is told to
    // restore.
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
    // The directory does not exist yet, so the write fails. Muting counts for more than the file
    // and goes on; fileProblem() reports the trouble until a later reassert() gets the file
    // written.
    MicMuter other(audio, clock, dir / "mic-restore.json", wallClock);
    EXPECT_EQ(other.mute(), 1) << "muting goes on without the file";
    EXPECT_TRUE(other.fileProblem());
    EXPECT_TRUE(log->contains("Couldn't write mic-restore.json"));
    fs::create_directory(dir);
    other.reassert();
    EXPECT_TRUE(fs::exists(dir / "mic-restore.json"));
    EXPECT_FALSE(other.fileProblem());
}

TEST_F(MicMuterTest, VolumesSurviveTheFileAsTheSameFloats) {
    // A value with no short decimal form. Too few digits in the file would bring back a
    // neighbouring float, and the exact comparison below would fail.
    const float odd = 0.1234567f;
    audio.devices = {{"mic1", false, {odd, odd}}};
    muter->mute();
    audio.answer();
    muter.reset(); // a crash would leave the file as it is now
    audio.devices = {{"mic1", true, {0, 0}}};
    muter.emplace(audio, clock, file, wallClock);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(audio.device("mic1")->volumes[0], odd);
    EXPECT_FALSE(audio.device("mic1")->muted);
}

TEST_F(MicMuterTest, RecoveryRestoresTheFilesUsableRecordsAndSetsAsideAFileWithAnyUnusable) {
    using W = FakeAudioInputs;
    struct Case {
        const char* name;
        std::string text;
        int restored;
        std::vector<FakeAudioInputs::Write> writes;
        bool setAside = false;           // the file was moved aside under a "corrupt-" name, and logged
        std::vector<std::string> kept{}; // records still in mic-restore.json
    };
    // One unusable record gets the whole file moved aside, but the usable ones are restored all
    // the same; a second record for a device counts as unusable. Text that is no array of records
    // restores nothing. In the row with volumes in the record's order, element 1 is set to 0.25
    // and then element 0 to 0.5, which ends as 0.5 and 0. The last row is two bytes over kMaxBytes
    // and would be an empty array otherwise, so its size alone is the reason.
    const std::vector<Case> cases = {
        {"not JSON", "[{\"uid\":", 0, {}, true},
        {"not an array", R"({"uid":"mic1","volumes":[]})", 0, {}, true},
        {"record without volumes", R"([{"uid":"mic1","mute":0}])", 0, {}, true},
        {"uid not a text", R"([{"uid":7,"volumes":[]}])", 0, {}, true},
        {"mute beyond 32 bits", R"([{"uid":"mic1","mute":4294967296,"volumes":[]}])", 0, {}, true},
        {"negative element", R"([{"uid":"mic1","volumes":[{"element":-1,"value":0.5}]}])", 0, {}, true},
        {"element not whole", R"([{"uid":"mic1","volumes":[{"element":1.5,"value":0.5}]}])", 0, {}, true},
        {"value not a number", R"([{"uid":"mic1","volumes":[{"element":0,"value":"NaN"}]}])", 0, {}, true},
        {"truncated", R"([{"uid":"mic1","mute":0,"volumes":[{"element":0,"val)", 0, {}, true},
        {"volumes in the record's order, then mute, unknown keys ignored",
         R"([{"volumes":[{"element":1,"value":0.25,"x":1},{"element":0,"value":0.5}],"uid":"mic1","mute":1,"y":2}])",
         1,
         {W::volumes("mic1", {0.5f, 0}), W::mute("mic1", true)}},
        {"the first of two records for a device wins",
         R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic1","mute":1,"volumes":[]}])",
         1,
         {W::mute("mic1", false)},
         true},
        {"an absent device keeps its record",
         R"([{"uid":"gone","mute":0,"volumes":[]},{"uid":"mic1","volumes":[{"element":2,"value":1}]}])",
         1,
         {W::volumes("mic1", {0, 1.0f})},
         false,
         {"gone"}},
        {"null mute and no volumes count as restored", R"([{"uid":"mic1","mute":null,"volumes":[]}])", 1, {}},
        {"a record with a negative value is set aside, the others restored",
         R"([{"uid":"mic1","volumes":[{"element":0,"value":-0.5}]},{"uid":"mic2","mute":0,"volumes":[]}])",
         1,
         {W::mute("mic2", false)},
         true},
        {"a volume of 30000", R"([{"uid":"mic1","volumes":[{"element":0,"value":30000}]}])", 0, {}, true},
        {"a volume just above 1.0", R"([{"uid":"mic1","volumes":[{"element":1,"value":1.01}]}])", 0, {}, true},
        {"a volume of exactly 1.0",
         R"([{"uid":"mic1","volumes":[{"element":1,"value":1.0}]}])",
         1,
         {W::volumes("mic1", {1.0f, 0})}},
        {"element 99", R"([{"uid":"mic1","volumes":[{"element":99,"value":0.5}]}])", 0, {}, true},
        {"a mute other than 0 or 1", R"([{"uid":"mic1","mute":2,"volumes":[]}])", 0, {}, true},
        {"an element the device lacks is passed over",
         R"([{"uid":"mic1","mute":0,"volumes":[{"element":5,"value":0.5}]}])",
         1,
         {W::volumes("mic1", {0, 0}), W::mute("mic1", false)}},
        {"over 1 MiB", "[" + std::string(MicRestoreFile::kMaxBytes, ' ') + "]", 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without leftovers: no file set aside, no restore file, a new muter and
        // both devices silenced.
        for (const auto& aside : setAside())
            fs::remove(aside);
        fs::remove(file);
        muter.emplace(audio, clock, file, wallClock);
        audio.devices = {stereo("mic1", true, 0, 0), {"mic2", true, {0, 0}}};
        audio.writes.clear();
        const int logged = static_cast<int>(log->messages("action").size());
        // Written after the muter is built, so the file has to be read at recovery and not at
        // construction.
        test::writeText(file, c.text);
        EXPECT_EQ(recover(), c.restored);
        EXPECT_EQ(audio.writes, c.writes);
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            EXPECT_EQ(test::readText(aside[0]), c.text) << "kept whole";
            EXPECT_GT(static_cast<int>(log->messages("action").size()), logged);
            EXPECT_TRUE(log->contains("moved to " + aside[0].filename().string()));
        }
        if (c.kept.empty()) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            ASSERT_TRUE(fs::exists(file));
            std::vector<std::string> uids;
            for (const Json& record : stored())
                uids.push_back(record["uid"]);
            EXPECT_EQ(uids, c.kept);
        }
    }
}

TEST_F(MicMuterTest, RecoveryWithoutAFileTouchesNothing) {
    EXPECT_EQ(recover(), 0);
    // A muter without a path has nowhere to look; it still reports 0, so a caller waiting for the
    // count is not left hanging. No answer from the server is needed for that.
    MicMuter nowhere(audio, clock, std::nullopt, wallClock);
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
    // Unlike a recovery without a file, this one has records and no server, so it must stay silent
    // instead of reporting 0.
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
    audio.devices = {{"mic1", true, {0, 0}}};
    audio.connected = false;
    muter->recoverAfterCrash([](int) {});
    // Without a server there is nothing to silence, so the count is 0. The records waiting for
    // recovery must outlast this call.
    EXPECT_EQ(muter->mute(), 0);
    audio.connected = true;
    // The device now appears silenced, and the file knows its real volume. The record is taken
    // over rather than a new one captured, so the restore below brings back 0.75 and not 0.
    muter->reassert(); // the first tick after the server came up
    muter->restore();
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), (AudioInput{"mic1", false, {0.75f, 0.75f}}));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterTest, DestructionWaitsForTheServerAndKeepsWhatItDidNotConfirm) {
    muter->mute();
    audio.answer();
    muter->restore();
    // Destruction allows kDrainSeconds for outstanding answers; the fake gives them during the
    // wait, so the file is gone by the end.
    muter.reset();
    EXPECT_EQ(audio.drainedFor, MicMuter::kDrainSeconds);
    EXPECT_FALSE(fs::exists(file));

    muter.emplace(audio, clock, file, wallClock);
    muter->mute();
    audio.answer();
    muter->restore();
    // Now the wait passes without an answer, so the record must stay for the next start. The -1
    // makes sure that a new wait is seen and not the value left by the first.
    audio.answerOnDrain = false;
    audio.drainedFor = -1;
    muter.reset();
    EXPECT_EQ(audio.drainedFor, MicMuter::kDrainSeconds);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored()[0]["uid"], "mic1");
    audio.dropAnswers();
}

TEST_F(MicMuterTest, AMicrophoneUnpluggedWhileMutedKeepsItsRecordAndIsRestoredWhenItComesBack) {
    muter->mute();
    audio.answer();
    const AudioInput unplugged = *audio.device("mic1");
    audio.devices.clear();
    audio.changed();
    muter->restore();
    audio.answer();
    ASSERT_TRUE(fs::exists(file)) << "not restored, so not forgotten";
    EXPECT_EQ(stored()[0]["uid"], "mic1");

    // Plugged in again, as the sound server last had it: muted at 0 %.
    audio.devices = {unplugged};
    audio.changed();
    EXPECT_TRUE(fs::exists(file)) << "until the server confirmed";
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", false, 0.75f, 0.5f));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterTest, RecoveryKeepsRecordsOfDevicesNotListedYetAndRestoresEachWhenItAppears) {
    test::writeText(file, R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"usb","mute":0,"volumes":[]}])");
    audio.devices = {{"mic1", true, {0, 0}}};
    std::vector<int> reports;
    muter->recoverAfterCrash([&](int n) { reports.push_back(n); });
    audio.answer();
    EXPECT_EQ(reports, std::vector<int>{1});
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]["uid"], "usb");

    audio.devices.push_back({"usb", true, {0, 0}});
    audio.changed();
    audio.answer();
    // Each report counts what that step restored and is no running total: 1 for mic1, then 1 for
    // usb.
    EXPECT_EQ(reports, (std::vector<int>{1, 1}));
    EXPECT_FALSE(audio.device("usb")->muted);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterTest, EveryChannelIsPutBackExactlyInOneWrite) {
    // Ten channels of uneven volume; the tenth at 55 %.
    AudioInput wide{"wide", false, {0.9f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.55f}};
    audio.devices = {wide};
    muter->mute();
    audio.answer();
    EXPECT_EQ(audio.device("wide")->volumes, std::vector<float>(11, 0.0f));
    EXPECT_EQ(stored()[0]["volumes"].size(), 11u);
    audio.writes.clear();
    muter->restore();
    // The ten channels go out in a single write. The overall 0.9 is left out, and the uneven
    // channels come back as they were instead of being levelled to it.
    EXPECT_EQ(audio.writes,
              (std::vector<FakeAudioInputs::Write>{
                  FakeAudioInputs::volumes("wide", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.55f}),
                  FakeAudioInputs::mute("wide", false)}));
    audio.answer();
    EXPECT_EQ(*audio.device("wide"), wide);

    // The same from the file a crash left.
    muter->mute();
    audio.answer();
    muter.reset();
    audio.devices = {{"wide", true, std::vector<float>(11, 0.0f)}};
    muter.emplace(audio, clock, file, wallClock);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(*audio.device("wide"), wide);
}

TEST_F(MicMuterTest, TheRecoveryLineComesEvenWhenARemuteTakesARecordOver) {
    test::writeText(file, R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic2","mute":0,"volumes":[]}])");
    audio.devices = {{"mic1", true, {0, 0}}, {"mic2", true, {0, 0}}};
    audio.connected = false;
    std::vector<int> reports;
    muter->recoverAfterCrash([&](int n) { reports.push_back(n); });
    audio.connected = true;
    audio.changed(); // both restores go out
    audio.answer();
    EXPECT_EQ(reports, std::vector<int>{2});

    test::writeText(file, R"([{"uid":"mic1","mute":0,"volumes":[]},{"uid":"mic2","mute":0,"volumes":[]}])");
    muter.emplace(audio, clock, file, wallClock);
    audio.devices = {{"mic1", true, {0, 0}}, {"mic2", true, {0, 0}}};
    reports.clear();
    audio.connected = false;
    muter->recoverAfterCrash([&](int n) { reports.push_back(n); });
    audio.connected = true;
    muter->reassert(); // the guard switched on first: both records are taken over
    // Recovery has nothing left to do once its records belong to the engaged muter, so it reports
    // 0 at once, without waiting for answers. The values return with the ordinary restore below.
    EXPECT_EQ(reports, std::vector<int>{0});
    muter->restore();
    audio.answer();
    EXPECT_FALSE(audio.device("mic1")->muted);
}

TEST_F(MicMuterTest, TenThousandRecordsOfDevicesThatNeverAppearAreCutToTheBoundInOneLineAndThePresentOneRestored) {
    Json records = Json::array();
    for (int i = 0; i < 10000; ++i)
        records.push_back({{"uid", "never-" + std::to_string(i)}, {"mute", 0}, {"volumes", Json::array()}});
    // Written last, so cutting the file to its first records would lose the one device that is
    // present.
    records.push_back({{"uid", "mic1"}, {"mute", 0}, {"volumes", Json::array()}});
    test::writeText(file, records.dump());
    audio.devices = {stereo("mic1", true, 0, 0)};
    EXPECT_EQ(recover(), 1);
    EXPECT_FALSE(audio.device("mic1")->muted);
    EXPECT_EQ(stored().size(), MicMuter::kMaxAbsentRecords);
    // 10000 absent records less 9936 forgotten leaves 64, the value of kMaxAbsentRecords; mic1's
    // record is not among them.
    EXPECT_EQ(log->count("Forgot the saved mute and volume of 9936 microphone(s)"), 1);
    EXPECT_TRUE(setAside().empty());
}

// Records of microphones that are not there are kept for a week after each was last seen, and at most
// kMaxAbsentRecords of them, those seen most recently; a microphone the server lists keeps its record.
TEST_F(MicMuterTest, RecordsOfAbsentMicrophonesAreForgottenAfterAWeekOrBeyondTheBound) {
    const double today = wall;
    const std::size_t bound = MicMuter::kMaxAbsentRecords;
    // Leaves seen out altogether when none is given, as in a file without times; taking a Json
    // value lets a case store text there.
    auto record = [](std::string uid, std::optional<Json> seen) {
        Json r = {{"uid", std::move(uid)}, {"mute", 0}, {"volumes", Json::array()}};
        if (seen)
            r["seen"] = *seen;
        return r;
    };
    // `count` records "<prefix>0"… seen an hour apart, the newest first, written oldest first.
    auto hourly = [&](const std::string& prefix, std::size_t count) {
        std::vector<Json> out;
        for (std::size_t i = count; i-- > 0;)
            out.push_back(record(prefix + std::to_string(i), today - static_cast<double>(i) * 3600));
        return out;
    };
    auto join = [](std::vector<Json> a, const std::vector<Json>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<Json> records;
        std::set<std::string> refusing;          // present devices whose restore the server refuses
        std::map<std::string, double> kept;      // uid → the time stored for it afterwards
        std::vector<std::string> forgotten = {}; // named in the log line
    };
    std::map<std::string, double> newest;
    for (std::size_t i = 0; i < bound; ++i)
        newest["old" + std::to_string(i)] = today - static_cast<double>(i) * 3600;
    std::map<std::string, double> withMic1 = newest;
    withMic1["mic1"] = today;
    // The rows sit close to the limits: 6.9 days is kept and 7.1 is not. With a bound of 64 the
    // row beyond it writes old0 to old65; old65 is only 65 hours old, well under a week, so old64
    // and old65 go by the bound alone. In the last row mic1's restore is refused, which is what
    // leaves its record in the file to be looked at.
    const std::vector<Case> cases = {
        {"absent for less than a week", {record("gone", today - 6.9 * kDay)}, {}, {{"gone", today - 6.9 * kDay}}},
        {"absent for more than a week",
         {record("gone", today - 7.1 * kDay), record("recent", today - kDay)},
         {},
         {{"recent", today - kDay}},
         {"gone"}},
        {"a record of an older file, without a time, counts as seen now", {record("gone", {})}, {}, {{"gone", today}}},
        {"a time that is not a number counts as now", {record("gone", "monday")}, {}, {{"gone", today}}},
        {"a time in the future counts as now", {record("gone", today + 30 * kDay)}, {}, {{"gone", today}}},
        {"beyond the bound those seen longest ago go",
         hourly("old", bound + 2),
         {},
         newest,
         {"old" + std::to_string(bound), "old" + std::to_string(bound + 1)}},
        {"a present microphone is kept however old its time, and is not counted in the bound",
         join({record("mic1", today - 30 * kDay)}, hourly("old", bound)),
         {"mic1"},
         withMic1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        log->clear();
        audio.devices = {stereo("mic1", true, 0, 0)};
        audio.refusing = c.refusing;
        test::writeText(file, Json(c.records).dump());
        muter.emplace(audio, clock, file, wallClock);
        recover();
        std::map<std::string, double> kept;
        for (const Json& r : fs::exists(file) ? stored() : Json::array())
            kept[r["uid"]] = r.value("seen", -1.0);
        EXPECT_EQ(kept, c.kept);
        EXPECT_TRUE(setAside().empty());
        EXPECT_EQ(log->count("Forgot the saved mute and volume"), c.forgotten.empty() ? 0 : 1);
        for (const std::string& uid : c.forgotten)
            EXPECT_EQ(log->count(uid), 1) << uid;
    }
}

// The guard switched on and off over and over, a different microphone plugged in and unplugged each time while
// held: the file keeps the bound, and a week later only what was seen since.
TEST_F(MicMuterTest, GuardCyclesWithMicrophonesUnpluggedWhileHeldLeaveABoundedFile) {
    const std::size_t bound = MicMuter::kMaxAbsentRecords;
    double unplugged = 0;
    // One cycle takes 60 + 60 + 3600 = 3720 s of wall time. The microphone is unplugged while
    // held, so its restore can't be done and a record with the time of unplugging stays behind.
    auto cycle = [&](int i) {
        audio.devices.push_back({"usb" + std::to_string(i), false, {0.5f, 0.5f}});
        audio.changed();
        muter->mute();
        audio.answer();
        wall += 60;
        audio.devices.pop_back();
        unplugged = wall;
        audio.changed();
        wall += 60;
        muter->restore();
        audio.answer();
        wall += 3600;
    };
    // Two more than the bound, so the last two cycles each push out one record, first usb0 and
    // then usb1; hence the two log lines.
    const int cycles = static_cast<int>(bound) + 2;
    for (int i = 0; i < cycles; ++i) {
        cycle(i);
        ASSERT_LE(stored().size(), bound) << "after cycle " << i;
    }
    const std::string last = "usb" + std::to_string(cycles - 1);
    EXPECT_EQ(stored().size(), bound);
    EXPECT_EQ(stored().front()["uid"], "usb2") << "the two seen longest ago are gone";
    EXPECT_EQ(stored().back()["uid"], last);
    EXPECT_EQ(stored().back()["seen"], unplugged);
    EXPECT_EQ(log->count("Forgot the saved mute and volume of 1 microphone(s)"), 2);

    // The last one unplugged less than a week ago, the one before it (an hour earlier) more.
    wall = unplugged + 7 * kDay - 600;
    // The last record is 600 s short of a week when the cycle starts and 480 s short at the
    // restore, so it stays. The one before it is 3720 s older and thus past the week, as are the
    // rest.
    cycle(1000);
    std::vector<std::string> uids;
    for (const Json& r : stored())
        uids.push_back(r["uid"]);
    EXPECT_EQ(uids, (std::vector<std::string>{last, "usb1000"}));
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", false, 0.75f, 0.5f));
}

// A microphone held muted for longer than a week, gone while the program was not running: its time in the file is
// never older than a day, so the next start keeps its record until it comes back.
TEST_F(MicMuterTest, AMicrophoneHeldForMoreThanAWeekKeepsItsRecordThroughACrash) {
    muter->mute();
    audio.answer();
    for (int day = 0; day < 8; ++day) {
        wall += kDay;
        // Each tick with the device listed keeps its time in the file fresh. Without that the
        // record would still carry the time of the first muting.
        muter->reassert(); // the guard's tick
        audio.answer();
    }
    muter.reset(); // a crash would leave the file as it is now
    // Six days after the last tick the record is still within the week; counted from the first
    // muting it would be 14 days old and be forgotten.
    wall += 6 * kDay;
    audio.devices.clear();
    muter.emplace(audio, clock, file, wallClock);
    recover();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored()[0]["uid"], "mic1");

    audio.devices = {stereo("mic1", true, 0, 0)};
    audio.changed();
    audio.answer();
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", false, 0.75f, 0.5f));
    // The recovery first reports 0, as the device is absent, and a second report of 1 follows when
    // it returns.
    EXPECT_EQ(recoveries, (std::vector<int>{0, 1}));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MicMuterTest, RecordsAnotherProcessWritesWhileMutedAreRestoredOrKept) {
    muter->mute();
    audio.answer();
    audio.devices.push_back({"usb", true, {0, 0}});
    // Someone else's records: one for a present device, one for a device that is not there.
    test::writeText(file, R"([{"uid":"usb","mute":0,"volumes":[{"element":1,"value":0.5}]},
                              {"uid":"elsewhere","mute":0,"volumes":[]}])");
    // The file is read again before it is written, so foreign records join the muter's own: mic1
    // comes first although the file no longer held it. For usb the foreign 0.5 is used and not its
    // present silent state.
    muter->reassert();
    audio.answer();
    std::vector<std::string> uids;
    for (const Json& record : stored())
        uids.push_back(record["uid"]);
    EXPECT_EQ(uids, (std::vector<std::string>{"mic1", "usb", "elsewhere"}));

    muter->restore();
    audio.answer();
    EXPECT_EQ(*audio.device("usb"), (AudioInput{"usb", false, {0.5f, 0.5f}}));
    EXPECT_EQ(*audio.device("mic1"), stereo("mic1", false, 0.75f, 0.5f));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]["uid"], "elsewhere");

    // A damaged file in its place is set aside, never overwritten or deleted.
    test::writeText(file, "[{\"uid\":");
    // Muting needs to save its values here, and the damaged text is moved aside first so that it
    // can still be read whole afterwards.
    muter->mute();
    audio.answer();
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(test::readText(setAside()[0]), "[{\"uid\":");
}

} // namespace
} // namespace pelmix
