// Privacy Guard, the one-touch privacy switch: switching it on mutes every microphone (and keeps them muted every
// second), turns the camera off in the meeting using it by pressing that meeting's own shortcut, and covers every
// screen; switching it off restores the microphones, turns that camera back on, brings back the application that
// was in front, and uncovers the screens. Observable: views watch isActive, since, mic and camera. Main thread only.
#pragma once

#include "actions/GuardControl.h"
#include "actions/Meetings.h"
#include "actions/MicMuter.h"
#include "actions/Permissions.h"
#include "platform/audio/AudioInputs.h"
#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/video/Cameras.h"
#include "platform/workspace/Workspace.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

class PrivacyGuard final : public QObject, public GuardControl {
    Q_OBJECT

public:
    struct MicState {
        enum Kind { muted, idle, unavailable, skipped };
        Kind kind = idle;
        int count = 0; // devices held muted, for `muted`
        // For `muted`: the recovery file cannot be written, so a crash would leave them muted.
        bool unsaved = false;

        bool operator==(const MicState&) const = default;
    };

    struct CameraState {
        enum Kind { turnedOff, stillOn, idle, checking, notInUse, needsAccessibility, skipped };
        Kind kind = idle;
        std::optional<std::string> name; // the meeting's, for turnedOff and (when one was found) stillOn

        bool operator==(const CameraState&) const = default;
    };

    // What covers the screens while the guard is on.
    class Overlay {
    public:
        virtual ~Overlay() = default;
        virtual void show() = 0;
        virtual void hide() = 0;
    };

    struct Services {
        Scheduler& scheduler;
        Permissions& permissions;
        Cameras& cameras;
        Meetings& meetings;
        // The application in front, and bringing one back to the front.
        std::function<std::optional<RunningApp>()> frontmost;
        std::function<void(const RunningApp&)> activate;
        // Seconds since 1970.
        std::function<double()> wallClock;
        // Builds the overlay for this guard, at the first switch-on that presents one.
        std::function<std::unique_ptr<Overlay>(PrivacyGuard&)> makeOverlay;
    };

    static constexpr double kReassertSeconds = 1.0;
    static constexpr double kCameraCheckSeconds = 0.15;
    static constexpr int kCameraChecks = 20;
    static constexpr double kReactivateDelay = 0.3;

    // `audio` and everything in `services` must outlive the guard.
    PrivacyGuard(bool presentsOverlay, std::optional<std::filesystem::path> micRecoveryURL, AudioInputs& audio,
                 Services services, QObject* parent = nullptr);
    // Waits (briefly) for the sound server to confirm restores still out; see MicMuter.
    ~PrivacyGuard() override;

    bool isActive() const override { return isActive_; }
    std::optional<double> since() const { return since_; }
    MicState mic() const { return mic_; }
    CameraState camera() const { return camera_; }
    bool presentsOverlay() const { return presentsOverlay_; }
    // Why the microphones' recovery file cannot be written (a crash would then leave them muted); none while it can.
    std::optional<std::string> recoveryProblem() const override { return recoveryProblem_; }

    bool muteMic() const { return muteMic_; }
    bool stopCamera() const { return stopCamera_; }
    // Read at switch-on only.
    void setMuteMic(bool on) override { muteMic_ = on; }
    void setStopCamera(bool on) override { stopCamera_ = on; }

    void toggle() override;
    void engage() override;
    void release() override;
    // Restores microphones an earlier run left muted, once the sound server can be reached, and logs how many.
    void recoverMicAfterCrash() override;
    // For an end of the program that skips its normal shut-down: puts every microphone back and waits (at most
    // MicMuter::kDrainSeconds) for the sound server to confirm. Touches no window.
    void restoreForExit();

    const MicMuter& muter() const { return muter_; }

Q_SIGNALS:
    void isActiveChanged();
    void sinceChanged();
    void micChanged();
    void cameraChanged();
    void recoveryProblemChanged();

private:
    void setActive(bool on);
    void setSince(std::optional<double> since);
    void setMic(MicState mic);
    void setCamera(CameraState camera);

    // The camera step of one engagement; every stage ends quietly once that engagement is over.
    void startCameraStep(std::uint64_t engagement);
    void cameraLocated(std::uint64_t engagement, std::optional<MeetingTarget> target);
    void cameraToggled(std::uint64_t engagement, const MeetingTarget& target, bool pressed);
    void checkCamera(std::uint64_t engagement, const MeetingTarget& target, int pass);
    bool current(std::uint64_t engagement) const { return isActive_ && engagement == engagement_; }
    // Presses the camera shortcut again so the camera comes back on, then brings back `previous` (when given and it
    // is not the meeting itself); a switch-on before the press takes the restore over.
    void startRestore(const MeetingTarget& target, std::optional<RunningApp> previous);
    void reasserted();
    void muterChanged();
    MicState heldMuted(int count) const;

    Services services_;
    bool isActive_ = false;
    std::optional<double> since_;
    MicState mic_;
    CameraState camera_;
    std::optional<std::string> recoveryProblem_;
    const bool presentsOverlay_;
    bool muteMic_ = true;
    bool stopCamera_ = true;
    MicMuter muter_;
    std::optional<MeetingTarget> cameraTarget_;
    std::optional<RunningApp> previousApp_;
    Scheduler::TimerID reassertTimer_ = 0;
    Scheduler::TimerID cameraTimer_ = 0;
    std::unique_ptr<Overlay> overlay_;
    std::uint64_t engagement_ = 0; // counts switch-ons
    // The camera restore of the last switch-off, until its shortcut is pressed and the application from before is
    // back in front.
    struct PendingRestore {
        MeetingTarget target;
        std::optional<RunningApp> previous;
        std::shared_ptr<bool> givenUp;
        bool pressed = false;
    };
    std::optional<PendingRestore> restore_;
    // The engagement whose camera-off shortcut is on its way; a later engagement's camera step waits for it.
    std::optional<std::uint64_t> offPressOf_;
    bool stepWaits_ = false; // the current engagement's camera step waits for that press
    Lifetime lifetime_;
};

} // namespace pelmix
