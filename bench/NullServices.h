// Services that do nothing visible: the benchmark runs the model without Privacy Guard, actions, updates,
// sounds or windows.
#pragma once

#include "actions/ActionPerformer.h"
#include "actions/GuardControl.h"
#include "app/Presenters.h"
#include "platform/sound/SoundPlayer.h"
#include "updater/UpdaterControl.h"

namespace pelmix {

class NullGuard final : public GuardControl {
public:
    // Stays false even after engage() or toggle(), so a caller must not wait for the guard to
    // become active.
    bool isActive() const override { return false; }
    void engage() override {}
    void release() override {}
    void toggle() override {}
    void recoverMicAfterCrash() override {}
    void setMuteMic(bool) override {}
    void setStopCamera(bool) override {}
};

class NullActions final : public ActionPerformer {
public:
    // Touches neither the action nor the guard, and returns no text for the caller to handle.
    std::optional<std::string> perform(const ZoneAction&, GuardControl&) override { return std::nullopt; }
};

class NullUpdater final : public UpdaterControl {
public:
    // The callback is dropped rather than stored, so check() never leads to a find: an
    // UpdateOffers built on this updater gets no offer() call from it.
    void setOnFound(std::function<void(bool)>) override {}
    void check(bool) override {}
    void startAutomaticChecks() override {}
    void stopAutomaticChecks() override {}
};

class NullSounds final : public SoundPlayer {
public:
    void play(const std::string&) override {}
};

class NullWindows final : public CalibrationWindowControl,
                          public TapFeedbackControl,
                          public SettingsWindowControl,
                          public UpdateWindowControl,
                          public TrayControl {
public:
    // CalibrationWindowControl::show, SettingsWindowControl::show and UpdateWindowControl::show share one body.
    void show() override {}
    void hide() override {}
    // An overload apart from the plain show(): its arguments are ignored, and nothing is kept for
    // hide() to undo.
    void show(std::optional<int>, const Grid&, const std::optional<ZoneAction>&) override {}
    // Answers true although nothing is set up.
    bool install() override { return true; }
};

} // namespace pelmix
