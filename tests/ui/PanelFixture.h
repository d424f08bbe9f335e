// A model over fakes for the panel's tests, with Privacy Guard and the updater's offer under the test's control,
// and a manual clock for every animation.
#pragma once

#include "app/ModelFixture.h"
#include "app/StoredTaps.h"
#include "ui/common/AnimationClock.h"
#include "ui/menu/MenuSources.h"

#include <QApplication>

namespace pelmix::test {

class FakeMenuSources final : public MenuSources {
public:
    explicit FakeMenuSources(FakeGuard& guard) : guard_(guard) {}

    bool guardActive() const override { return guard_.active; }
    void toggleGuard() override {
        guard_.toggle();
        Q_EMIT changed();
    }
    std::optional<std::string> availableVersion() const override { return version; }

    void setGuard(bool on) {
        guard_.active = on;
        Q_EMIT changed();
    }
    void offer(std::optional<std::string> v) {
        version = std::move(v);
        Q_EMIT changed();
    }

    std::optional<std::string> version;

private:
    FakeGuard& guard_;
};

class PanelFixture : public ModelFixture {
protected:
    FakeMenuSources sources{guard};
    AnimationClock clock{scheduler, scheduler};

    // A model with `profiles` (the first active) on a 2×2 grid, trained when `trained`, with the sensor
    // streaming and Accessibility granted.
    AppModel& makeApp(bool trained, std::vector<Profile> profiles = {}, Grid grid = {2, 2}) {
        AppConfig config;
        config.autoTapStrength = false;
        config.minTapStrength = 3.5;
        config.actions = ZoneAction::defaults(grid);
        if (!profiles.empty()) {
            config.profiles = profiles;
            config.activeProfileID = profiles.front().id;
        }
        store().save(config);
        std::vector<TapRun> runs;
        if (trained)
            for (std::int64_t z = 0; z < grid.count(); ++z)
                runs.push_back({zoneLabel(z), 6});
        store().save(storedDataset(grid, runs), config.activeProfileID);
        trust->trusted = true;
        auto& app = makeModel();
        if (trained) {
            app.retrain();
            settle();
        }
        streaming(app);
        return app;
    }

    void streaming(AppModel& app, std::optional<std::string> error = std::nullopt, bool accessibility = true) {
        SensorStatus status;
        status.rate = 800;
        status.error = std::move(error);
        status.accessibility = accessibility;
        app.statusPublisher().publish(status);
    }

    // Lets every animation finish.
    void settleAnimations() {
        scheduler.advance(2.0);
        QApplication::processEvents();
    }
};

} // namespace pelmix::test
