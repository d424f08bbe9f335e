// The real settings window over the settings rig on the headless desktop's X server, with waits that run the rig's
// background and posted work meanwhile, as the program's event loop would; and the same with the tray's panel.
#pragma once

#include "PanelFixture.h"
#include "SettingsRig.h"
#include "X11Input.h"
#include "app/StoredTaps.h"
#include "ui/menu/Tray.h"
#include "ui/settings/SettingsWindow.h"

#include <QGuiApplication>

namespace pelmix::test {

class DesktopSettingsRig : public SettingsRig {
protected:
    SettingsWindow window;

    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X server";
        SettingsRig::SetUp();
    }
    void TearDown() override {
        window.attach(std::nullopt);
        if (model)
            SettingsRig::TearDown();
    }

    // A model with one profile trained on the 2×2 layout, the sensor streaming and Accessibility granted, that
    // opens `window` as its settings window.
    void makeTrainedModel() {
        Store(dir.path() / "data").save(storedDataset(Grid{2, 2}, {{"z0", 6}, {"z1", 6}, {"z2", 6}, {"z3", 6}}));
        settingsWindow = &window;
        trust->trusted = true;
        makeModel();
        model->retrain();
        settle();
        SensorStatus status;
        status.rate = 800;
        status.accessibility = true;
        setStatus(status);
    }

    // The background reads and the posted work.
    void work() {
        background.runAll();
        scheduler.runPosted();
    }
    // Lets Qt and the work run until `done` holds.
    bool spin(const std::function<bool()>& done, double seconds = 10) {
        return spinUntil(done, seconds, [this] { work(); });
    }
    // Gives `w`'s window the keyboard, the work running meanwhile.
    bool activate(QWidget* w) {
        return activateOnServer(w, [this] { work(); });
    }
};

class DesktopTrayRig : public DesktopSettingsRig {
protected:
    FakeMenuSources menuSources{guard};
    std::unique_ptr<Tray> tray;

    void TearDown() override {
        tray.reset();
        DesktopSettingsRig::TearDown();
    }
    // Makes the tray over the model and opens its panel; gives whether the panel came up with the keyboard.
    bool openPanel() {
        tray = std::make_unique<Tray>(*model, menuSources, permissions, animationClock, [] {});
        tray->open();
        return spin([&] { return tray->isOpen() && tray->window().isActiveWindow(); }, 5);
    }
};

} // namespace pelmix::test
