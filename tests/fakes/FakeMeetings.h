// Meetings whose answers a test gives by hand: located and toggle calls wait in lists until the test completes them.
#pragma once

#include "actions/Meetings.h"

#include <vector>

namespace pelmix::test {

class FakeMeetings final : public Meetings {
public:
    void locate(LocateDone done) override { pendingLocates.push_back(std::move(done)); }
    void toggleCamera(const MeetingTarget& target, ToggleDone done, Wanted wanted) override {
        toggled.push_back(target);
        pendingToggles.push_back(std::move(done));
        pendingWanted.push_back(std::move(wanted));
    }

    // Answers the oldest locate() with `target`.
    void finishLocate(std::optional<MeetingTarget> target) {
        auto done = std::move(pendingLocates.front());
        pendingLocates.erase(pendingLocates.begin());
        done(std::move(target));
    }
    // Completes the oldest toggleCamera(); as the real one, nothing is pressed when the caller no longer wants it.
    void finishToggle(bool pressed = true) {
        auto done = std::move(pendingToggles.front());
        auto wanted = std::move(pendingWanted.front());
        pendingToggles.erase(pendingToggles.begin());
        pendingWanted.erase(pendingWanted.begin());
        if (wanted && !wanted())
            pressed = false;
        if (pressed)
            ++presses;
        if (done)
            done(pressed);
    }

    std::vector<LocateDone> pendingLocates;
    std::vector<ToggleDone> pendingToggles;
    std::vector<Wanted> pendingWanted;
    int presses = 0; // toggles that pressed the shortcut
    std::vector<MeetingTarget> toggled;
};

} // namespace pelmix::test
