// A profile's one-line status, as the menu panel's switcher and the profiles pane show it, and whether the
// profile still needs calibration.
#pragma once

#include "app/AppModel.h"

#include <optional>
#include <string>

namespace pelmix {

struct ProfileSummary {
    std::string text;
    bool needsCalibration = false;
    bool operator==(const ProfileSummary&) const = default;
};

// What a summary is made of: the live values for the active profile, the stored ones for the others.
struct SummaryFacts {
    bool training = false; // the active profile is being retrained
    Grid grid;
    std::int64_t taps = 0;          // usable zone taps
    std::optional<double> accuracy; // full-grid accuracy, 0…1
};

// "Learning your taps…" while training; "Not calibrated yet" below one tap; else "2×2 · 60 taps · 93% accurate"
// (the accuracy part only with an accuracy), needing calibration exactly when there is no accuracy.
ProfileSummary summarize(const SummaryFacts& facts);

// The facts of `profile` as the model knows them now.
SummaryFacts summaryFacts(const AppModel& app, const Profile& profile);

// The model's summary of `profile`; changes nothing.
ProfileSummary summary(const AppModel& app, const Profile& profile);

} // namespace pelmix
