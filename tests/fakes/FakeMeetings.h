// Meetings whose answers a test gives by hand: located and toggle calls wait in lists until the test completes them.
#pragma once

#include "actions/Meetings.h"

#include <vector>

namespace pelmix::test {

class FakeMeetings final : public Meetings {
public:
    void locate(LocateDone done) override { pendingLocates.push_back(std::move(done)); }
    void toggleCamera(const MeetingTarget& target, ToggleDone done) override {
        toggled.push_back(target);
        pendingToggles.push_back(std::move(done));
    }

    // Answers the oldest locate() with `target`.
    void finishLocate(std::optional<MeetingTarget> target) {
        auto done = std::move(pendingLocates.front());
        pendingLocates.erase(pendingLocates.begin());
        done(std::move(target));
    }
    // Completes the oldest toggleCamera().
    void finishToggle(bool pressed = true) {
        auto done = std::move(pendingToggles.front());
        pendingToggles.erase(pendingToggles.begin());
        if (done)
            done(pressed);
    }

    std::vector<LocateDone> pendingLocates;
    std::vector<ToggleDone> pendingToggles;
    std::vector<MeetingTarget> toggled;
};

} // namespace pelmix::test
