/*
 * Changes profiles by editing a copy of the configuration and handing it to the setter; config_
 * refers to the live one, so it shows the result afterwards. A switch writes the old profile's
 * samples before loading the new profile's, then ends in a retrain or, with too few labels, a
 * summary refresh. Adding writes the new file and record first and then goes through the same
 * switch, and deleting the active profile switches away before its record and file go.
 */
#include "app/Profiles.h"
#include "engine/Log.h"
#include "engine/records/Names.h"

#include <algorithm>
#include <set>

namespace pelmix {
namespace {

std::optional<std::size_t> indexOf(const std::vector<Profile>& profiles, const std::string& id) {
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].id == id)
            return i;
    return std::nullopt;
}

} // namespace

Profiles::Profiles(Services services)
    : services_(std::move(services)), config_(*services_.config), samples_(*services_.samples),
      training_(*services_.training) {}

void Profiles::switchTo(const std::string& id) {
    if (!canChange() || id == config_.activeProfileID)
        return;
    const auto index = indexOf(config_.profiles, id);
    if (!index)
        return;
    // A copy, because the list it comes from belongs to the live configuration that setConfig
    // changes below.
    const Profile profile = config_.profiles[*index];

    // The old profile's pending save goes to the old profile's file before anything else changes.
    samples_.flush();
    training_.cancelScheduledRetrain();
    training_.discard();
    services_.road->clearRecent();

    samples_.load(id);
    AppConfig next = config_;
    next.activeProfileID = id;
    next.setProfileSettings(profile.settings);
    // Defaults depend on the profile's grid, which is known only once its dataset is loaded.
    if (next.actions.empty())
        next.actions = ZoneAction::defaults(samples_.grid());
    services_.setConfig(next);

    Log::app().notice("Profile %{public}s: %ld taps on %{public}s", loggedName(profile.name),
                      static_cast<std::int64_t>(samples_.dataset().samples.size()), samples_.grid().title());
    // Training needs two different labels, and the not-a-tap label counts as one: taps of a single
    // zone only refresh the summary, while that zone plus not-a-tap examples retrain.
    std::set<std::string> labels;
    for (const auto& sample : samples_.dataset().samples)
        labels.insert(sample.label);
    if (labels.size() < 2)
        noteSummary();
    else
        training_.retrain();
}

std::optional<Profile> Profiles::add(const std::string& name, const std::string& symbol, bool copyTaps) {
    if (!canChange() || Profile::problem(name, config_.profiles))
        return std::nullopt;

    AppConfig next = config_;
    if (next.profiles.empty()) {
        // The profile in use until now becomes a stored profile of its own.
        Profile current;
        current.id = config_.activeProfileID;
        current.name = std::string(Profile::defaultName);
        current.symbol = std::string(Profile::defaultSymbol);
        current.settings = config_.profileSettings();
        current.grid = samples_.grid();
        current.taps = samples_.countedZoneTaps();
        current.accuracy = training_.accuracy();
        next.profiles.push_back(std::move(current));
    }
    // Made against `next`, which already holds the profile in use even when the live list was
    // empty.
    Profile added = Profile::make(trimmedName(name), symbol, config_.profileSettings(), next.profiles);

    samples_.flush();
    // Behind any write still queued, and done before the switch below reads the file back.
    samples_.writeNow(copyTaps ? samples_.dataset() : Dataset{samples_.grid(), {}}, added.id);

    added.grid = samples_.grid();
    added.taps = copyTaps ? samples_.countedZoneTaps() : 0;
    added.accuracy = copyTaps ? training_.accuracy() : std::nullopt;
    next.profiles.push_back(added);
    // The record must be stored before the switch, since switchTo ignores an id it cannot find.
    services_.setConfig(next);

    Log::app().notice("Added profile %{public}s (%{public}s)", loggedName(added.name),
                      std::string(copyTaps ? "copied taps" : "to calibrate"));
    switchTo(added.id);
    // Looked up again because the switch can update the stored record, for instance through
    // noteSummary.
    if (auto index = indexOf(config_.profiles, added.id))
        return config_.profiles[*index];
    return added;
}

void Profiles::update(const std::string& id, const std::string& name, const std::string& symbol) {
    const auto index = indexOf(config_.profiles, id);
    if (!index || Profile::problem(name, config_.profiles, id))
        return;
    AppConfig next = config_;
    next.profiles[*index].name = trimmedName(name);
    services_.setConfig(next);
    next = config_;
    next.profiles[*index].symbol = symbol;
    services_.setConfig(next);
}

void Profiles::remove(const std::string& id) {
    // The last profile stays, as there would be no other to switch to.
    if (!canChange() || config_.profiles.size() < 2)
        return;
    const auto index = indexOf(config_.profiles, id);
    if (!index)
        return;
    const std::size_t i = *index;
    // The neighbour before it takes over, or the one after it when the first is deleted: of three
    // profiles, deleting index 2 activates index 1, and deleting index 0 also activates index 1.
    // The switch also flushes this profile's pending save, so that save comes before the trashing
    // below.
    if (id == config_.activeProfileID)
        switchTo(config_.profiles[i == 0 ? 1 : i - 1].id);

    const std::string name = config_.profiles[i].name;
    // Copied after the switch; an earlier copy would put the deleted profile's id back as the
    // active one.
    AppConfig next = config_;
    std::erase_if(next.profiles, [&](const Profile& profile) { return profile.id == id; });
    services_.setConfig(next);
    // Queued behind the saves already waiting for this file, so none of them re-creates it afterwards.
    samples_.trash(id);
    Log::app().notice("Deleted profile %{public}s", loggedName(name));
}

void Profiles::calibrate(const std::string& id) {
    switchTo(id);
    // switchTo reports no result, so the active id is checked: an unknown id leaves another
    // profile active and starts nothing.
    if (config_.activeProfileID == id)
        services_.calibration->start(std::nullopt, 15, 5);
}

void Profiles::noteSummary() {
    auto index = config_.activeProfileIndex();
    if (!index)
        return;
    std::int64_t zoneTaps = 0;
    for (const auto& sample : samples_.dataset().samples)
        if (sample.label != noiseLabel)
            ++zoneTaps;
    // Soft taps are stored but not counted: 40 zone taps with 3 below the minimum strength give
    // 37.
    const std::int64_t taps = zoneTaps - samples_.softTapCount();
    const std::optional<double> accuracyNow = training_.isTrained() ? training_.accuracy() : std::nullopt;
    const Profile& stored = config_.profiles[*index];
    // An unchanged summary ends here, without a call to the configuration setter.
    if (stored.grid == samples_.grid() && stored.taps == taps && stored.accuracy == accuracyNow)
        return;
    AppConfig next = config_;
    next.profiles[*index].grid = samples_.grid();
    services_.setConfig(next);
    next = config_;
    next.profiles[*index].taps = taps;
    services_.setConfig(next);
    next = config_;
    next.profiles[*index].accuracy = accuracyNow;
    services_.setConfig(next);
}

} // namespace pelmix
