// The settings and update windows over the model fixture with a real updater, which talks to a fake HTTPS client.
// Panes are made from the same context the program gives them.
#pragma once

#include "app/ModelFixture.h"
#include "fakes/FakeFileManager.h"
#include "fakes/FakeHttpsClient.h"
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

class SettingsRig : public ModelFixture {
protected:
    FakeFileManager files;
    FakeHttpsClient* client = nullptr;
    std::unique_ptr<Updater> updater; // the real one, over `client`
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
        dataDirectory = dir.path() / "data";
        updaterControl = &recordingUpdater;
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

    // Frames and animations step with the manual scheduler.
    AnimationClock animationClock{scheduler, scheduler};
    // `shown`: the permissions the panes show (the fixture's own when not given).
    SettingsContext context() { return context(permissions); }
    SettingsContext context(Permissions& shown) {
        return {.app = *model,
                .defaults = defaults,
                .permissions = shown,
                .updater = *updater,
                .files = files,
                .scheduler = &scheduler,
                .clock = &animationClock};
    }

    // The same, with the pickers' lists and icons, read on the fixture's background.
    SettingsContext contextWithPickers(PickerSources& pickers, AppIcons& icons) {
        SettingsContext c = context();
        c.background = &background;
        c.pickers = &pickers;
        c.icons = &icons;
        return c;
    }

    void setStatus(SensorStatus status) { model->statusPublisher().publish(std::move(status)); }

    // Answers the updater's pending feed request with a release of `tag` carrying `notes`.
    void answerRelease(const std::string& tag, const std::string& notes = "Notes") {
        auto answer =
            nlohmann::json::parse(feedAnswer(tag, "https://github.com/pelmix/pelmix/releases/download/x/a.zip"));
        answer["body"] = notes;
        client->answer(200, answer.dump());
    }

    // Deferred deletions, then posted and background work.
    void settle() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModelFixture::settle();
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
