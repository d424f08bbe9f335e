// The time of the user's last input, worked out from a compositor's idle notification: "idled" once no input
// came for `timeout`, "resumed" at the first input after that. Plain arithmetic on times the caller stamps as
// each notification arrives, so that it is testable with a manual clock.
//
// An idled at i says that the last input was at i − timeout; a resumed at r that input came at r. Between a
// resumed and the next idled input goes on with gaps shorter than the timeout, so the latest input is at most
// `timeout` old. Input that the program's own keys made (`ours`) is no input of the user's: its resets are
// passed over and the user's last input stays what it was.
#pragma once

#include <functional>
#include <optional>

namespace pelmix {

class IdleTracker {
public:
    // `start`: when the notification was asked for (the compositor's timer starts there, so the first idled
    // may mean only "no input since start"). `ours(t)`: whether input seen at t may be the program's own keys.
    IdleTracker(double timeout, double start, std::function<bool(double)> ours);

    void idled(double at);
    void resumed(double at);
    // The user's last input as known at `now`; none while no input was seen.
    std::optional<double> lastInput(double now) const;

    double timeout() const { return timeout_; }

private:
    enum class State { watching, activeUser, activeOurs, idle };

    double timeout_;
    double start_;
    std::function<bool(double)> ours_;
    State state_ = State::watching;
    double oursSince_ = 0; // the resumed that our own keys caused
    std::optional<double> last_;
};

} // namespace pelmix
