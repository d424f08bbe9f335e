// Recording fakes of what the application model drives: Privacy Guard, the action runner, the updater, the windows,
// the tray, sounds and the login item. Tests read back what was asked of them.
#pragma once

#include "actions/ActionPerformer.h"
#include "actions/GuardControl.h"
#include "app/Presenters.h"
#include "platform/desktop/LoginItem.h"
#include "platform/sound/SoundPlayer.h"
#include "updater/UpdaterControl.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmix::test {

// Keeps an on/off state and a log of calls. Repeated calls are logged too, so engaging twice
// leaves two entries, and the microphone and camera settings leave `active` alone.
class FakeGuard final : public GuardControl {
public:
    bool active = false;
    std::vector<std::string> calls; // "engage", "release", "toggle", "recover", "muteMic=1", "stopCamera=0", ...

    bool isActive() const override { return active; }
    void engage() override {
        calls.push_back("engage");
        active = true;
    }
    void release() override {
        calls.push_back("release");
        active = false;
    }
    // Logged as "toggle" alone, without an "engage" or "release", so a test can tell which way the
    // guard was switched.
    void toggle() override {
        calls.push_back("toggle");
        active = !active;
    }
    void recoverMicAfterCrash() override { calls.push_back("recover"); }
    void setMuteMic(bool on) override { calls.push_back(std::string("muteMic=") + (on ? "1" : "0")); }
    void setStopCamera(bool on) override { calls.push_back(std::string("stopCamera=") + (on ? "1" : "0")); }
};

class FakeActions final : public ActionPerformer {
public:
    std::vector<ZoneAction> performed;
    // Stays in force for every following action until the test resets it.
    std::optional<std::string> failure; // what the next actions report
    std::set<ActionKind> keyless;       // kinds that post no key here, though they would elsewhere

    std::optional<std::string> perform(const ZoneAction& action, GuardControl& guardController) override {
        performed.push_back(action);
        // The guard action reaches the controller passed in, so a FakeGuard there logs "toggle".
        // This happens even when `failure` is set.
        if (action.kind == ActionKind::privacyGuard)
            guardController.toggle();
        return failure;
    }
    // `keyless` can only take kinds away: listing one that needs no accessibility changes nothing.
    bool postsKeys(ActionKind kind) const override { return needsAccessibility(kind) && !keyless.count(kind); }
};

// Runs no check itself. A test plays the outcome by calling `onFound`, which is empty, and throws
// when called, until setOnFound() has stored a callback.
class FakeUpdater final : public UpdaterControl {
public:
    std::function<void(bool)> onFound;
    std::vector<std::string> calls; // "check(user)", "check(auto)", "start", "stop"

    void setOnFound(std::function<void(bool)> callback) override { onFound = std::move(callback); }
    void check(bool userInitiated) override { calls.push_back(userInitiated ? "check(user)" : "check(auto)"); }
    void startAutomaticChecks() override { calls.push_back("start"); }
    void stopAutomaticChecks() override { calls.push_back("stop"); }
};

class FakeSounds final : public SoundPlayer {
public:
    std::vector<std::string> played;
    void play(const std::string& name) override { played.push_back(name); }
};

// One feedback call's arguments, held as copies so that they can be read after the call has
// returned.
struct FeedbackShown {
    std::optional<int> zone;
    Grid grid;
    std::optional<ZoneAction> action;
};

// Three of these interfaces have a show() without arguments, and a single override here would
// answer for all of them. The nested controls give each window its own show(), so the log can tell
// them apart.
class FakeWindows final : public CalibrationWindowControl,
                          public TapFeedbackControl,
                          public SettingsWindowControl,
                          public UpdateWindowControl,
                          public TrayControl {
public:
    // Each control's calls, in order: "calibration.show", "calibration.hide", "settings.show", "update.show".
    std::vector<std::string> calls;
    std::vector<FeedbackShown> feedback;
    bool hasTray = true;

    // Logs into the owner's list, which keeps the order of calls across different windows.
    struct Calibration final : CalibrationWindowControl {
        explicit Calibration(FakeWindows* o) : owner(o) {}
        FakeWindows* owner;
        void show() override { owner->calls.push_back("calibration.show"); }
        void hide() override { owner->calls.push_back("calibration.hide"); }
    };
    struct Settings final : SettingsWindowControl {
        explicit Settings(FakeWindows* o) : owner(o) {}
        FakeWindows* owner;
        void show() override { owner->calls.push_back("settings.show"); }
    };
    struct Update final : UpdateWindowControl {
        explicit Update(FakeWindows* o) : owner(o) {}
        FakeWindows* owner;
        void show() override { owner->calls.push_back("update.show"); }
    };

    // These hold a pointer to this object, so a copied FakeWindows would go on logging into the
    // original; pass it by reference.
    Calibration calibration{this};
    Settings settings{this};
    Update update{this};

    // Leaves no trace in `calls`: hand out `calibration`, `settings` or `update` where a test
    // needs to see the window calls.
    void show() override {}
    void hide() override {}
    void show(std::optional<int> zone, const Grid& grid, const std::optional<ZoneAction>& action) override {
        feedback.push_back({zone, grid, action});
    }
    // False plays a desktop without a tray.
    bool install() override { return hasTray; }
};

class FakeLoginItem final : public LoginItem {
public:
    bool enabled = false;
    std::optional<std::string> failure; // what setEnabled reports; the state then stays
    bool needsApproval = false;         // a registration that the system holds back: stays off

    bool isEnabled() const override { return enabled; }
    // With `needsApproval`, switching on reports no error yet leaves `enabled` false, so a caller
    // learns the real state from isEnabled(). Switching off works either way, and a set `failure`
    // changes nothing.
    std::optional<std::string> setEnabled(bool on) override {
        if (failure)
            return failure;
        enabled = on && !needsApproval;
        return std::nullopt;
    }
};

} // namespace pelmix::test
