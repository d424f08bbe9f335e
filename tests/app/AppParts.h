// The collaborators of the application model over a data directory, for tests of one of them on its own: samples,
// training and calibration, a manual scheduler (which is also the clock), a background that runs only when told, an
// input monitor fed by the test, and recording fakes of the guard and the action runner.
#pragma once

#include "app/StoredTaps.h"
#include "app/TapRoad.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeAppServices.h"
#include "fakes/FakeInputSource.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

namespace pelmix::test {

class AppParts : public ::testing::Test {
protected:
    TempDir dir;
    // Deleted datasets go to a Trash inside the test's folder.
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "xdg-data").c_str()};
    ScopedLogCapture log;
    ManualScheduler scheduler;
    ManualBackground background;
    AppConfig config;
    FakeInputSource inputSource;
    InputMonitor input{inputSource, scheduler};
    FakeGuard guard;
    FakeActions actions;
    double wallNow = 1.8e9;
    Samples samples{scheduler, background, Store(dir.path()), config};
    Training training{scheduler, background, samples, config};
    CalibrationFlow calibration{{.scheduler = &scheduler,
                                 .wallClock = [this] { return wallNow; },
                                 .samples = &samples,
                                 .training = &training,
                                 .gridChanged = [](const Grid&) {}}};

    // What a tap road over these parts takes; the feedback panel and the sounds only when given.
    TapRoad::Services roadServices(TapFeedbackControl* feedback = nullptr, SoundPlayer* sounds = nullptr) {
        return {.scheduler = &scheduler,
                .clock = &scheduler,
                .wallClock = [this] { return wallNow; },
                .config = &config,
                .samples = &samples,
                .training = &training,
                .calibration = &calibration,
                .input = &input,
                .guard = &guard,
                .actions = &actions,
                .feedback = feedback,
                .sounds = sounds};
    }
    int logged(const std::string& fragment) const {
        int n = 0;
        for (const auto& m : log->messages())
            n += m.find(fragment) != std::string::npos;
        return n;
    }
    void settle() {
        while (background.runAll() > 0)
            scheduler.runPosted();
        scheduler.runPosted();
    }
    void TearDown() override { settle(); }
};

} // namespace pelmix::test
