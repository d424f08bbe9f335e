// The settings and update windows over a real application model and a real updater: a temporary data directory,
// a manual scheduler and background, an updater that talks to a fake HTTPS client, and recording fakes of the
// rest. Panes are made from the same context the program gives them.
#pragma once

#include "app/AppModel.h"
#include "app/ModelTestAccess.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppServices.h"
#include "fakes/FakeFileManager.h"
#include "fakes/FakeHidHost.h"
#include "fakes/FakeHttpsClient.h"
#include "fakes/FakeInputSource.h"
#include "fakes/ManualClock.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"
#include "ui/common/AnimationClock.h"
#include "ui/settings/SettingsContext.h"
#include "updater/Feeds.h"
#include "updater/Updater.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace pelmix::test {

class SettingsRig : public ::testing::Test {
protected:
    TempDir dir;
    ScopedLogCapture log;
    ManualScheduler scheduler;
    ManualBackground background;
    ManualClock sensorClock;
    FakeInputSource inputSource;
    FakeGuard guard;
    FakeActions actions;
    FakeSounds sounds;
    FakeWindows windows;
    FakeLoginItem loginItem;
    FakeFileManager files;
    MemoryDefaults defaults;
    std::shared_ptr<FakeAccessibility::State> trust = std::make_shared<FakeAccessibility::State>();
    Permissions permissions{std::make_unique<FakeAccessibility>(trust)};
    FakeHttpsClient* client = nullptr;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<AppModel> model;
    std::vector<std::string> updaterCalls; // what the model asked of the updater: "check(user)", ...

    // Forwards to the real updater and records the calls.
    struct RecordingUpdater final : UpdaterControl {
        SettingsRig* rig;
        explicit RecordingUpdater(SettingsRig* r) : rig(r) {}
        void setOnFound(std::function<void(bool)> f) override { rig->updater->setOnFound(std::move(f)); }
        void check(bool user) override {
            rig->updaterCalls.push_back(user ? "check(user)" : "check(auto)");
            rig->updater->check(user);
        }
        void startAutomaticChecks() override { rig->updaterCalls.push_back("start"); }
        void stopAutomaticChecks() override { rig->updaterCalls.push_back("stop"); }
    } recordingUpdater{this};

    void SetUp() override {
        auto fake = std::make_unique<FakeHttpsClient>();
        client = fake.get();
        Updater::Options options;
        options.current = AppVersion::parse("1.2");
        options.settings = testSettings();
        options.tempDir = dir.path() / "tmp";
        updater = std::make_unique<Updater>(Updater::Services{.scheduler = scheduler,
                                                              .background = background,
                                                              .defaults = defaults,
                                                              .wallClock = [] { return 1.8e9; },
                                                              .client = std::move(fake)},
                                            options);
    }

    AppModel& makeModel() {
        model.reset();
        AppModel::Services services{
            .store = Store(dir.path() / "data", [] { return std::time_t(1800000000); }),
            .presentsUI = true,
            .scheduler = &scheduler,
            .background = &background,
            .clock = &scheduler,
            .wallClock = [] { return 1.8e9; },
            .imu = std::make_unique<IMUReader>(std::make_unique<FakeHidHost>(sensorClock), sensorClock),
            .inputSource = &inputSource,
            .privacyGuard = &guard,
            .actions = &actions,
            .updater = &recordingUpdater,
            .permissions = &permissions,
            .loginItem = &loginItem,
            .defaults = &defaults,
            .sounds = &sounds,
            .calibrationWindow = &windows.calibration,
            .tapFeedback = &windows,
            .settingsWindow = &windows.settings,
            .updateWindow = &windows.update,
            .arguments = {},
            .dataDirFromEnvironment = true,
            .pid = 4242,
        };
        model = std::make_unique<AppModel>(std::move(services));
        return *model;
    }

    // Frames and animations step with the manual scheduler.
    AnimationClock animationClock{scheduler, scheduler};
    SettingsContext context() { return {*model, defaults, permissions, *updater, files, &scheduler, &animationClock}; }

    void setStatus(SensorStatus status) { AppModelTestAccess::setStatus(*model, std::move(status)); }

    // Answers the updater's pending feed request with a release of `tag` carrying `notes`.
    void answerRelease(const std::string& tag, const std::string& notes = "Notes") {
        auto answer =
            nlohmann::json::parse(feedAnswer(tag, "https://github.com/pelmix/pelmix/releases/download/x/a.zip"));
        answer["body"] = notes;
        client->answer(200, answer.dump());
    }

    // Deferred deletions and posted work.
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        while (background.runAll() > 0)
            scheduler.runPosted();
        scheduler.runPosted();
    }

    void TearDown() override {
        settle();
        model.reset();
    }
};

template <class T = QWidget> T* child(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QString labelText(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

} // namespace pelmix::test
