/*
 * Starts a model on a config.json in a temporary directory, hands it whole configurations through
 * setConfig, and looks at what comes out: the file, the change signal, the detector's settings,
 * and the calls and timers the fakes recorded. A test puts the starting file in place before
 * makeModel, because the start reads it and may write it back. The start also calls the fakes, so
 * tests that compare the calls of a change clear the records between makeModel and setConfig.
 */
#include "app/ModelFixture.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace pelmix::test {
namespace {

class ConfigSetter : public ModelFixture {
protected:
    std::filesystem::file_time_type configTime() { return std::filesystem::last_write_time(dir / "config.json"); }
    Json storedConfig() { return Json::parse(readText(dir / "config.json")); }

    // Counts the files renamed into the data directory under `name`: each atomic write of it is one.
    class WriteCounter {
    public:
        WriteCounter(const std::filesystem::path& directory, std::string name)
            : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
            // The temporary file each write creates first keeps two renames from merging into one event.
            inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO);
        }
        ~WriteCounter() { close(fd_); }
        // Drains what the kernel has queued and returns the total since construction, not since
        // the last call. The descriptor is non-blocking, so once the queue is empty read returns
        // -1 and the loop ends instead of waiting.
        int count() {
            alignas(inotify_event) char buffer[4096];
            for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
                for (char* p = buffer; p < buffer + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(p);
                    if ((event->mask & IN_MOVED_TO) && event->len && name_ == event->name)
                        ++count_;
                    // Records vary in size: len counts the name with its padding, so header plus
                    // len lands on the next aligned record.
                    p += sizeof(inotify_event) + event->len;
                }
            return count_;
        }

    private:
        int fd_;
        std::string name_;
        int count_ = 0;
    };

    // A config.json with the default actions and a refractory of 0.5 s, so the start writes nothing.
    void writeCompleteConfig(const std::string& extra = {}) {
        Store s = store();
        AppConfig config;
        config.actions = ZoneAction::defaults(Grid{2, 2});
        s.save(config);
        if (!extra.empty()) {
            Json j = Json::parse(readText(dir / "config.json"));
            // merge_patch goes into objects key by key but replaces arrays whole: {"detector":
            // {"refractory": 0.7}} changes that one key and keeps the other detector settings and
            // the actions.
            j.merge_patch(Json::parse(extra));
            writeText(dir / "config.json", j.dump(2));
        }
    }
};

TEST_F(ConfigSetter, AnEqualValueWritesAndAnnouncesNothing) {
    writeCompleteConfig();
    auto& app = makeModel();
    // With the file gone, any write shows up as its return, even one with identical content.
    std::filesystem::remove(dir / "config.json");
    int announced = 0;
    QObject::connect(&app, &AppModel::configChanged, [&] { ++announced; });
    guard.calls.clear();
    app.setConfig(AppConfig(app.config()));
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    EXPECT_TRUE(guard.calls.empty());
}

TEST_F(ConfigSetter, AFirstStartWritesTheDefaultActionsAndTheRefractoryFloor) {
    // The start has two reasons to write: no actions are stored, and 0.3 lies below the 0.5 s
    // floor.
    writeText(dir / "config.json", R"({"detector": {"refractory": 0.3}})");
    auto& app = makeModel();
    EXPECT_EQ(app.config().detector.refractory, 0.5);
    EXPECT_EQ(app.detector().settings().refractory, 0.5);
    const Json stored = storedConfig();
    EXPECT_EQ(stored["detector"]["refractory"], 0.5);
    EXPECT_EQ(stored["actions"].size(), 4u);
    EXPECT_EQ(stored["actions"]["z0"]["kind"], "desktopLeft");
}

TEST_F(ConfigSetter, AStoredConfigThatNeedsNothingIsNotRewritten) {
    writeCompleteConfig(R"({"detector": {"refractory": 0.7}})");
    const auto before = readText(dir / "config.json");
    // An hour-old time makes a rewrite visible even if it puts back the same bytes or falls within
    // one step of the file system's clock.
    std::filesystem::last_write_time(dir / "config.json",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = configTime();
    auto& app = makeModel();
    EXPECT_EQ(app.config().detector.refractory, 0.7);
    EXPECT_EQ(configTime(), stamp);
    EXPECT_EQ(readText(dir / "config.json"), before);
}

TEST_F(ConfigSetter, ALiveSettingIsCopiedIntoTheActiveProfileBeforeTheWrite) {
    writeCompleteConfig(R"({"profiles": [{"id": "default", "name": "Default"}, {"id": "lap", "name": "Lap"}],
                            "activeProfileID": "lap"})");
    auto& app = makeModel();
    AppConfig next = app.config();
    next.minConfidence = 0.75;
    app.setConfig(next);
    EXPECT_EQ(app.config().profiles[1].settings.minConfidence, 0.75);
    EXPECT_EQ(app.config().profiles[0].settings.minConfidence, 0.6);
    EXPECT_EQ(storedConfig()["profiles"][1]["settings"]["minConfidence"], 0.75);
    EXPECT_EQ(storedConfig()["minConfidence"], 0.75);
    settle();
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "minConfidence neither refits nor schedules a retrain";
}

TEST_F(ConfigSetter, OneChangeWithAStoredProfileIsAnnouncedOnceAndWrittenOnce) {
    writeCompleteConfig(R"({"profiles": [{"id": "default", "name": "Default"}, {"id": "lap", "name": "Lap"}],
                            "activeProfileID": "lap"})");
    auto& app = makeModel();
    WriteCounter writes(dir.path(), "config.json");
    std::vector<double> seen; // the active profile's copy as each announcement finds it
    // The handler reads the model rather than `next`: a signal sent before the copy into the
    // profile would record the old value, and a second signal would add a second element.
    QObject::connect(&app, &AppModel::configChanged,
                     [&] { seen.push_back(app.config().profiles[1].settings.minConfidence); });
    AppConfig next = app.config();
    next.minConfidence = 0.75;
    app.setConfig(next);
    EXPECT_EQ(seen, std::vector<double>{0.75});
    EXPECT_EQ(writes.count(), 1);
}

TEST_F(ConfigSetter, WithoutStoredProfilesNothingIsCopied) {
    writeCompleteConfig();
    auto& app = makeModel();
    AppConfig next = app.config();
    next.minConfidence = 0.7;
    app.setConfig(next);
    EXPECT_TRUE(app.config().profiles.empty());
    EXPECT_EQ(storedConfig()["minConfidence"], 0.7);
}

TEST_F(ConfigSetter, DetectorSettingsAndGuardSwitchesArePushedOnEveryWrite) {
    writeCompleteConfig();
    auto& app = makeModel();
    EXPECT_EQ(guard.calls, (std::vector<std::string>{"muteMic=1", "stopCamera=1"}));
    guard.calls.clear();
    AppConfig next = app.config();
    next.detector.k = 8;
    next.guardMutesMic = false;
    app.setConfig(next);
    EXPECT_EQ(app.detector().settings().k, 8);
    EXPECT_EQ(guard.calls, (std::vector<std::string>{"muteMic=0", "stopCamera=1"}));
}

TEST_F(ConfigSetter, TapStrengthChangesScheduleOneRetrainAfterTheLastChange) {
    writeCompleteConfig();
    auto& app = makeModel();
    // Changes come 0.1 s apart, inside the 0.6 s delay, so each has to replace the waiting timer:
    // left alone, the first one's would fire during the loop.
    for (int i = 0; i < 10; ++i) {
        AppConfig next = app.config();
        next.minTapStrength = 2.0 + i * 0.1;
        next.autoTapStrength = i % 2 == 0;
        app.setConfig(next);
        scheduler.advance(0.1);
    }
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    // The loop already advanced 0.1 s past the last change, so this reaches 0.59 s and the next
    // step 0.61 s, either side of the 0.6 s delay.
    scheduler.advance(0.49);
    EXPECT_EQ(scheduler.pendingTimers(), 1u) << "0.6 s after the last change, not before";
    scheduler.advance(0.02);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(ConfigSetter, UpdateChecksFollowTheSwitchOnlyWhenAutomaticUpdatesAreAllowed) {
    struct Case {
        bool presentsUI;
        bool dataDirSet;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {true, false, {"stop", "start"}},
        {true, true, {}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.presentsUI << c.dataDirSet);
        writeCompleteConfig();
        // makeModel copies these two into the model's services, so they are set before it.
        presentsUI = c.presentsUI;
        dataDirFromEnvironment = c.dataDirSet;
        auto& app = makeModel();
        updater.calls.clear();
        AppConfig next = app.config();
        // Switched off and then on again, so neither configuration equals the one before it, which
        // setConfig would pass over without a call.
        next.checkForUpdates = false;
        app.setConfig(next);
        next.checkForUpdates = true;
        app.setConfig(next);
        EXPECT_EQ(updater.calls, c.calls);
        // The setting is stored in every case, even where the updater is left alone.
        EXPECT_EQ(storedConfig()["checkForUpdates"], true);
    }
}

} // namespace
} // namespace pelmix::test
