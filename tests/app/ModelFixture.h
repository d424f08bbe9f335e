// An application model over fakes: a temporary data directory, a manual scheduler (which is also its clock), a
// background that runs only when told, and recording fakes of everything the model drives. The window tests'
// fixtures build on it (SettingsRig puts a real updater in).
#pragma once

#include "app/AppModel.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppServices.h"
#include "fakes/FakeHidHost.h"
#include "fakes/FakeInputSource.h"
#include "fakes/ManualClock.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace pelmix::test {

class ModelFixture : public ::testing::Test {
protected:
    TempDir dir;
    ScopedLogCapture log;
    ManualScheduler scheduler;
    ManualBackground background;
    ManualClock sensorClock;
    FakeHidHost* hid = nullptr; // the reader's host, of the model built last
    FakeInputSource inputSource;
    FakeGuard guard;
    FakeActions actions;
    FakeUpdater updater;
    FakeSounds sounds;
    FakeWindows windows;
    FakeLoginItem loginItem;
    MemoryDefaults defaults;
    std::shared_ptr<FakeAccessibility::State> trust = std::make_shared<FakeAccessibility::State>();
    Permissions permissions{std::make_unique<FakeAccessibility>(trust)};
    double wallNow = 1.8e9;
    std::vector<std::string> arguments;
    bool presentsUI = true;
    bool dataDirFromEnvironment = true;
    // What the model asks of updates: the recording fake unless a fixture puts another here.
    UpdaterControl* updaterControl = &updater;
    // The settings window the model opens: the recording fake unless a fixture puts a real one here.
    SettingsWindowControl* settingsWindow = &windows.settings;
    // The data directory: `dir` unless a fixture keeps other files there and puts it below.
    std::filesystem::path dataDirectory = dir.path();
    std::unique_ptr<AppModel> model;

    Store store() const {
        return Store(dataDirectory, [] { return std::time_t(1800000000); });
    }

    // Builds the model over the data directory as it is now.
    AppModel& makeModel() {
        model.reset();
        auto host = std::make_unique<FakeHidHost>(sensorClock);
        hid = host.get();
        AppModel::Services services{
            .store = store(),
            .presentsUI = presentsUI,
            .scheduler = &scheduler,
            .background = &background,
            .clock = &scheduler,
            .wallClock = [this] { return wallNow; },
            .imu = std::make_unique<IMUReader>(std::move(host), sensorClock),
            .inputSource = &inputSource,
            .privacyGuard = &guard,
            .actions = &actions,
            .updater = updaterControl,
            .permissions = &permissions,
            .loginItem = &loginItem,
            .defaults = &defaults,
            .sounds = &sounds,
            .calibrationWindow = &windows.calibration,
            .tapFeedback = &windows,
            .settingsWindow = settingsWindow,
            .updateWindow = &windows.update,
            .arguments = arguments,
            .dataDirFromEnvironment = dataDirFromEnvironment,
            .pid = 4242,
        };
        model = std::make_unique<AppModel>(std::move(services));
        return *model;
    }

    // Runs background work and what it posts back, until nothing is left.
    virtual void settle() {
        while (background.runAll() > 0)
            scheduler.runPosted();
        scheduler.runPosted();
    }

    void TearDown() override {
        settle();
        model.reset();
    }
};

} // namespace pelmix::test
