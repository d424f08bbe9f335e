/*
 * Builds the status in two steps: summaryFacts() gathers the numbers from the model, and
 * summarize() words them without needing a model.
 */
#include "ui/profiles/ProfileSummary.h"

#include "ui/common/Percent.h"

namespace pelmix {

ProfileSummary summarize(const SummaryFacts& facts) {
    if (facts.training)
        return {"Learning your taps…", false};
    if (facts.taps < 1)
        return {"Not calibrated yet", true};
    std::string text = facts.grid.title() + " · " + std::to_string(facts.taps) + " taps";
    // A stored accuracy that is not a number counts as none.
    const std::optional<long long> shown = facts.accuracy ? percent(*facts.accuracy) : std::nullopt;
    if (shown)
        text += " · " + std::to_string(*shown) + "% accurate";
    // Taps alone are not enough: 60 taps without a usable accuracy still ask for calibration.
    return {text, !shown};
}

SummaryFacts summaryFacts(const AppModel& app, const Profile& profile) {
    if (profile.id == app.config().activeProfileID) {
        // Soft taps are subtracted, so 60 zone taps with 8 soft ones show as 52.
        return {
            .training = app.isTraining(),
            .grid = app.grid(),
            .taps = app.dataset().zoneTapCount() - app.softTapCount(),
            .accuracy = app.isTrained() ? app.accuracy() : std::nullopt,
        };
    }
    // A profile stored without a grid borrows the model's current one.
    return {.training = false,
            .grid = profile.grid.value_or(app.grid()),
            .taps = profile.taps,
            .accuracy = profile.accuracy};
}

ProfileSummary summary(const AppModel& app, const Profile& profile) {
    return summarize(summaryFacts(app, profile));
}

} // namespace pelmix
