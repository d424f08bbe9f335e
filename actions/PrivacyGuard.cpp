#include "actions/PrivacyGuard.h"

#include "engine/Log.h"

#include <chrono>

namespace pelmix {

PrivacyGuard::PrivacyGuard(bool presentsOverlay, std::optional<std::filesystem::path> micRecoveryURL,
                           AudioInputs& audio, Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), presentsOverlay_(presentsOverlay),
      muter_(audio, services_.scheduler, std::move(micRecoveryURL), services_.wallClock) {
    if (!services_.wallClock)
        services_.wallClock = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    muter_.setOnStateChanged([this] { muterChanged(); });
}

PrivacyGuard::~PrivacyGuard() {
    services_.scheduler.cancel(reassertTimer_);
    services_.scheduler.cancel(cameraTimer_);
}

void PrivacyGuard::toggle() {
    if (isActive_)
        release();
    else
        engage();
}

void PrivacyGuard::engage() {
    if (isActive_)
        return;
    // A new engagement: whatever an earlier camera step still has under way belongs to the old one.
    ++engagement_;
    stepWaits_ = false;
    services_.scheduler.cancel(cameraTimer_);
    cameraTimer_ = 0;
    setActive(true);
    setSince(services_.wallClock());
    if (restore_ && restore_->pressed) {
        // The camera is back on but the application from before is not yet in front again: it is the one to
        // bring back, not the meeting the restore brought forward.
        *restore_->givenUp = true;
        if (restore_->previous)
            previousApp_ = restore_->previous;
        restore_.reset();
    } else if (!restore_ && !offPressOf_) {
        // While an earlier engagement's shortcut is on its way, its meeting may be in front: the application that
        // was in front before the first switch-on stays the one to bring back.
        previousApp_ = services_.frontmost ? services_.frontmost() : std::nullopt;
    }
    if (presentsOverlay_) {
        if (!overlay_ && services_.makeOverlay)
            overlay_ = services_.makeOverlay(*this);
        if (overlay_)
            overlay_->show();
    }
    Log::action().notice("Privacy Guard on");

    if (muteMic_) {
        setMic(heldMuted(muter_.mute()));
        // Started even when nothing could be muted, so a microphone connected later is muted within a second.
        reassertTimer_ = services_.scheduler.every(kReassertSeconds, lifetime_.guarded([this] { reasserted(); }));
    } else {
        setMic({MicState::skipped});
    }

    if (stopCamera_ && restore_ && !restore_->pressed) {
        // Switched on again before the last switch-off pressed the camera back on: it is still off, so this
        // engagement keeps it off and turns it on at its own switch-off, and the application that was in front
        // before the first switch-on is the one brought back.
        *restore_->givenUp = true;
        cameraTarget_ = restore_->target;
        if (restore_->previous)
            previousApp_ = restore_->previous;
        restore_.reset();
        setCamera({CameraState::turnedOff, cameraTarget_->name});
    } else if (stopCamera_) {
        setCamera({CameraState::checking});
        const std::uint64_t engagement = engagement_;
        services_.scheduler.post(lifetime_.guarded([this, engagement] { startCameraStep(engagement); }));
    } else {
        setCamera({CameraState::skipped});
    }
}

void PrivacyGuard::reasserted() {
    muter_.reassert();
    muterChanged();
}

void PrivacyGuard::muterChanged() {
    // The overlay shows the devices actually held muted: one plugged in, or a server that came up, counts now, and
    // one whose silencing the server refused does not.
    if (isActive_ && mic_.kind != MicState::skipped && mic_.kind != MicState::idle) {
        setMic(heldMuted(muter_.mutedCount()));
    }
    if (recoveryProblem_ != muter_.fileProblem()) {
        recoveryProblem_ = muter_.fileProblem();
        Q_EMIT recoveryProblemChanged();
    }
}

PrivacyGuard::MicState PrivacyGuard::heldMuted(int count) const {
    if (count < 1)
        return {MicState::unavailable};
    return {MicState::muted, count, muter_.fileProblem().has_value()};
}

void PrivacyGuard::restoreForExit() {
    // Also when no microphone was there to capture: the hold ends, or one plugged in later would still be muted.
    if (muter_.isEngaged() || muter_.isHolding())
        muter_.restore();
    muter_.settle(MicMuter::kDrainSeconds);
}

void PrivacyGuard::release() {
    if (!isActive_)
        return;
    setActive(false);
    services_.scheduler.cancel(cameraTimer_);
    cameraTimer_ = 0;
    services_.scheduler.cancel(reassertTimer_);
    reassertTimer_ = 0;
    if (overlay_)
        overlay_->hide();
    // Also when no microphone was there to capture: the hold ends, or one plugged in later would still be muted.
    if (muter_.isEngaged() || muter_.isHolding())
        muter_.restore();
    Log::action().notice("Privacy Guard off");

    const std::optional<MeetingTarget> target = std::move(cameraTarget_);
    cameraTarget_.reset();
    const std::optional<RunningApp> previous = previousApp_;
    setMic({MicState::idle});
    setCamera({CameraState::idle});
    setSince(std::nullopt);

    if (target)
        startRestore(*target, previous);
}

void PrivacyGuard::startRestore(const MeetingTarget& target, std::optional<RunningApp> previous) {
    auto givenUp = std::make_shared<bool>(false);
    restore_ = PendingRestore{target, previous, givenUp, false};
    // Turn the camera back on, then bring back the application that was in front unless it is the meeting itself.
    // The restore stays pending until that application is back, so a switch-on meanwhile knows what to bring back.
    services_.meetings.toggleCamera(target, lifetime_.guarded([this, target, previous, givenUp](bool) {
        if (*givenUp)
            return;
        if (!previous || (previous->bundleID && *previous->bundleID == target.bundleID)) {
            restore_.reset();
            return;
        }
        restore_->pressed = true;
        services_.scheduler.after(kReactivateDelay, lifetime_.guarded([this, previous = *previous, givenUp] {
            if (*givenUp)
                return;
            restore_.reset();
            if (services_.activate)
                services_.activate(previous);
        }));
    }),
                                    [givenUp] { return !*givenUp; });
}

void PrivacyGuard::recoverMicAfterCrash() {
    muter_.recoverAfterCrash([](int restored) {
        if (restored >= 1)
            Log::action().notice("Restored %ld microphone(s) left muted by a previous run", restored);
    });
}

void PrivacyGuard::startCameraStep(std::uint64_t engagement) {
    if (!current(engagement) || cameraTarget_)
        return; // over, or already holding the camera an earlier press turned off
    if (offPressOf_ && *offPressOf_ != engagement) {
        // An earlier engagement's shortcut is still on its way: what the camera does next depends on it.
        stepWaits_ = true;
        return;
    }
    if (!services_.cameras.anyRunning()) {
        setCamera({CameraState::notInUse});
        return;
    }
    if (!services_.permissions.accessibility()) {
        setCamera({CameraState::needsAccessibility});
        return;
    }
    services_.meetings.locate(lifetime_.guarded(
        [this, engagement](std::optional<MeetingTarget> target) { cameraLocated(engagement, std::move(target)); }));
}

void PrivacyGuard::cameraLocated(std::uint64_t engagement, std::optional<MeetingTarget> target) {
    if (!current(engagement))
        return; // switched off (or on again) while looking: nothing is sent
    if (!target) {
        // Said once per switch-on: the camera runs in something the guard cannot switch.
        Log::action().error("Camera in use, but no meeting was found to turn it off: no meeting application runs "
                            "and no browser window shows a Meet tab");
        setCamera({CameraState::stillOn});
        return;
    }
    offPressOf_ = engagement;
    services_.meetings.toggleCamera(*target, lifetime_.guarded([this, engagement, target = *target](bool pressed) {
        cameraToggled(engagement, target, pressed);
    }));
}

void PrivacyGuard::cameraToggled(std::uint64_t engagement, const MeetingTarget& target, bool pressed) {
    if (offPressOf_ == engagement)
        offPressOf_.reset();
    if (!current(engagement)) {
        // Switched off while the shortcut was on its way: press it once more so the camera comes back on (release()
        // could not, the target was not yet known). A newer engagement wants the camera off: it takes the camera
        // over, or, when nothing was pressed, looks at the camera itself now.
        if (pressed && !isActive_) {
            startRestore(target, std::nullopt);
        } else if (pressed && !cameraTarget_) {
            stepWaits_ = false;
            cameraTarget_ = target;
            checkCamera(engagement_, target, 0);
        } else if (stepWaits_) {
            stepWaits_ = false;
            startCameraStep(engagement_);
        }
        return;
    }
    if (!pressed) {
        // The meeting never came to the front, so nothing was sent to it.
        setCamera({CameraState::stillOn, target.name});
        Log::action().error("Camera still on after toggling %{public}s", target.name);
        return;
    }
    cameraTarget_ = target;
    checkCamera(engagement, target, 0);
}

void PrivacyGuard::checkCamera(std::uint64_t engagement, const MeetingTarget& target, int pass) {
    cameraTimer_ = services_.scheduler.after(kCameraCheckSeconds, lifetime_.guarded([this, engagement, target, pass] {
        cameraTimer_ = 0;
        if (!current(engagement))
            return; // the switch-off already turned the camera back on
        if (!services_.cameras.anyRunning()) {
            Log::action().notice("Camera turned off in %{public}s", target.name);
            setCamera({CameraState::turnedOff, target.name});
            return;
        }
        if (pass + 1 < kCameraChecks) {
            checkCamera(engagement, target, pass + 1);
            return;
        }
        cameraTarget_.reset(); // switching off must not press this meeting's shortcut again
        setCamera({CameraState::stillOn, target.name});
        Log::action().error("Camera still on after toggling %{public}s", target.name);
    }));
}

void PrivacyGuard::setActive(bool on) {
    if (isActive_ == on)
        return;
    isActive_ = on;
    Q_EMIT isActiveChanged();
}

void PrivacyGuard::setSince(std::optional<double> since) {
    if (since_ == since)
        return;
    since_ = since;
    Q_EMIT sinceChanged();
}

void PrivacyGuard::setMic(MicState mic) {
    if (mic_ == mic)
        return;
    mic_ = mic;
    Q_EMIT micChanged();
}

void PrivacyGuard::setCamera(CameraState camera) {
    if (camera_ == camera)
        return;
    camera_ = camera;
    Q_EMIT cameraChanged();
}

} // namespace pelmix
