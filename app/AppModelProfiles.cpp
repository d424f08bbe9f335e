/*
 * Switches, adds, edits and deletes profiles, each of them settings in the configuration plus a
 * dataset stored under the profile's id. Configuration changes are made on a copy of config_ and
 * handed to setConfig, while the taps go through samples_. Adding a profile, deleting the active
 * one and calibrating another all lead through switchProfile, which does nothing while
 * canChangeProfile() is false.
 */
#include "app/AppModel.h"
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

void AppModel::switchProfile(const std::string& id) {
    if (!canChangeProfile() || id == config_.activeProfileID)
        return;
    const auto index = indexOf(config_.profiles, id);
    if (!index)
        return;
    // A copy, because setConfig below changes config_ while the name is still needed for the log.
    const Profile profile = config_.profiles[*index];

    // The old profile's pending save goes to the old profile's file before anything else changes.
    samples_.flush();
    // A retrain scheduled or running for the old profile's taps must not land its result on the
    // new profile.
    training_.cancelScheduledRetrain();
    training_.discard();
    road_.clearRecent();

    // Loaded before the configuration is built: the default actions below need the new profile's
    // grid.
    samples_.load(id);
    AppConfig next = config_;
    // The id and the settings change in one setConfig call. It copies the live settings into the
    // active profile, so the new id alone would overwrite that profile's settings with the old
    // ones.
    next.activeProfileID = id;
    next.setProfileSettings(profile.settings);
    if (next.actions.empty())
        next.actions = ZoneAction::defaults(samples_.grid());
    setConfig(next);

    Log::app().notice("Profile %{public}s: %ld taps on %{public}s", loggedName(profile.name),
                      static_cast<std::int64_t>(dataset().samples.size()), grid().title());
    std::set<std::string> labels;
    for (const auto& sample : dataset().samples)
        labels.insert(sample.label);
    // Retraining takes at least two different labels: 40 taps on a single zone make a set of one,
    // so only the summary is noted.
    if (labels.size() < 2)
        noteProfileSummary();
    else
        retrain();
}

std::optional<Profile> AppModel::addProfile(const std::string& name, const std::string& symbol, bool copyTaps) {
    if (!canChangeProfile() || Profile::problem(name, config_.profiles))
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
        current.accuracy = accuracy();
        next.profiles.push_back(std::move(current));
    }
    Profile added = Profile::make(trimmedName(name), symbol, config_.profileSettings(), next.profiles);

    samples_.flush();
    // Behind any write still queued, and done before the switch below reads the file back.
    samples_.writeNow(copyTaps ? dataset() : Dataset{grid(), {}}, added.id);

    added.grid = grid();
    added.taps = copyTaps ? samples_.countedZoneTaps() : 0;
    added.accuracy = copyTaps ? accuracy() : std::nullopt;
    next.profiles.push_back(added);
    // The profile must be in config_ before the switch, which looks the id up there and returns
    // silently when it is missing.
    setConfig(next);

    Log::app().notice("Added profile %{public}s (%{public}s)", loggedName(added.name),
                      std::string(copyTaps ? "copied taps" : "to calibrate"));
    switchProfile(added.id);
    if (auto index = indexOf(config_.profiles, added.id))
        return config_.profiles[*index];
    return added;
}

void AppModel::updateProfile(const std::string& id, const std::string& name, const std::string& symbol) {
    const auto index = indexOf(config_.profiles, id);
    if (!index || Profile::problem(name, config_.profiles, id))
        return;
    AppConfig next = config_;
    next.profiles[*index].name = trimmedName(name);
    setConfig(next);
    next = config_;
    next.profiles[*index].symbol = symbol;
    setConfig(next);
}

void AppModel::deleteProfile(const std::string& id) {
    if (!canChangeProfile() || config_.profiles.size() < 2)
        return;
    const auto index = indexOf(config_.profiles, id);
    if (!index)
        return;
    const std::size_t i = *index;
    // The left neighbour takes over, or the right one for the first profile: deleting index 2
    // activates 1, deleting 0 activates 1. The size check above guarantees that a neighbour
    // exists.
    if (id == config_.activeProfileID)
        switchProfile(config_.profiles[i == 0 ? 1 : i - 1].id);

    const std::string name = config_.profiles[i].name;
    AppConfig next = config_;
    std::erase_if(next.profiles, [&](const Profile& profile) { return profile.id == id; });
    setConfig(next);
    // Queued behind the saves already waiting for this file, so none of them re-creates it afterwards.
    samples_.trash(id);
    Log::app().notice("Deleted profile %{public}s", loggedName(name));
}

void AppModel::calibrateProfile(const std::string& id) {
    switchProfile(id);
    // The switch may have been refused, and then the wrong profile would be calibrated. With 15
    // taps per zone in blocks of 5, a zone holding 4 usable taps is asked for 11 more, as 5, 5 and
    // 1.
    if (config_.activeProfileID == id)
        startCalibration(std::nullopt, 15, 5);
}

} // namespace pelmix
