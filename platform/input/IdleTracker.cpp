#include "platform/input/IdleTracker.h"

#include <algorithm>

namespace pelmix {
namespace {

// An idled this close after the start comes from the timer the compositor started with the notification, not
// from input (it comes a few milliseconds late at most, measured under sway and KWin).
constexpr double kStartSlack = 0.05;

std::optional<double> later(std::optional<double> a, double b) {
    return a ? std::max(*a, b) : b;
}

} // namespace

IdleTracker::IdleTracker(double timeout, double start, std::function<bool(double)> ours)
    : timeout_(timeout), start_(start), ours_(std::move(ours)) {}

void IdleTracker::resumed(double at) {
    if (ours_(at)) {
        state_ = State::activeOurs;
        oursSince_ = at;
        return;
    }
    last_ = later(last_, at);
    state_ = State::activeUser;
}

void IdleTracker::idled(double at) {
    const double input = at - timeout_;
    switch (state_) {
    case State::watching:
        // Input that went on from before the start; none when the timer merely ran out from the start.
        if (input > start_ + kStartSlack && !ours_(input))
            last_ = later(last_, input);
        break;
    case State::activeUser:
        // Ended by our own key: the user's input went on until less than a timeout before it.
        last_ = later(last_, ours_(input) ? input - timeout_ : input);
        break;
    case State::activeOurs:
        // The user's input that came while ours still counted as activity, after our keys. An idled sooner than a
        // timeout after our resumed (KWin does not restart its timer with the input that resumes it) says nothing
        // new.
        if (input > oursSince_ && !ours_(input))
            last_ = later(last_, input);
        break;
    case State::idle:
        // Two idled in a row (a resumed we never saw): still the last input.
        if (!ours_(input))
            last_ = later(last_, input);
        break;
    }
    state_ = State::idle;
}

std::optional<double> IdleTracker::lastInput(double now) const {
    // The user's input is going on: the latest is at most a timeout old.
    if (state_ == State::activeUser)
        return later(last_, std::min(now, std::max(now - timeout_, start_)));
    return last_;
}

} // namespace pelmix
