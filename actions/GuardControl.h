// What the application model and the action runner need of Privacy Guard. The guard itself is an observable
// object that the views watch; this is the part the model drives.
#pragma once

#include <optional>
#include <string>

namespace pelmix {

class GuardControl {
public:
    GuardControl() = default;
    GuardControl(const GuardControl&) = delete;
    GuardControl& operator=(const GuardControl&) = delete;
    virtual ~GuardControl() = default;

    virtual bool isActive() const = 0;
    // Switches the guard on; nothing when it is on already.
    virtual void engage() = 0;
    // Switches the guard off and restores what it changed; nothing when it is off already.
    virtual void release() = 0;
    // release() when active, else engage().
    virtual void toggle() = 0;
    // Restores microphones that an earlier run left muted.
    virtual void recoverMicAfterCrash() = 0;
    // The configuration's two switches: mute microphones, switch the meeting camera off.
    virtual void setMuteMic(bool on) = 0;
    virtual void setStopCamera(bool on) = 0;
    // Why the microphones' recovery file cannot be written; none while it can (and for a guard without one).
    virtual std::optional<std::string> recoveryProblem() const { return std::nullopt; }
};

} // namespace pelmix
