/*
 * Holds the conversions between the configuration and JSON, and keeps the active id in step with
 * the list of profiles. The live settings are flat members of AppConfig; gathering them into a
 * ProfileSettings and spreading them out again lets both directions reuse the settings code of a
 * profile. Decoding fills the plain members first, then the profiles, and repairs the active id
 * last because that depends on which profiles were kept.
 */
#include "engine/records/AppConfig.h"

#include <set>

namespace pelmix {

// The values are positional and must follow the member order of ProfileSettings; swapping two of
// the doubles would still compile.
ProfileSettings AppConfig::profileSettings() const {
    return ProfileSettings{detector,       rejectFactor, minConfidence, autoTapStrength,
                           minTapStrength, modelChoice,  actions};
}

// A live setting left out here would stay at its default after every load, since decoding fills
// these members only through this method.
void AppConfig::setProfileSettings(const ProfileSettings& s) {
    detector = s.detector;
    rejectFactor = s.rejectFactor;
    minConfidence = s.minConfidence;
    autoTapStrength = s.autoTapStrength;
    minTapStrength = s.minTapStrength;
    modelChoice = s.modelChoice;
    actions = s.actions;
}

std::optional<std::size_t> AppConfig::activeProfileIndex() const {
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].id == activeProfileID)
            return i;
    return std::nullopt;
}

// Gives a copy, so changes to the result do not reach `profiles`; use the index to edit in place.
std::optional<Profile> AppConfig::activeProfile() const {
    if (auto index = activeProfileIndex())
        return profiles[*index];
    return std::nullopt;
}

Json toJson(const AppConfig& c) {
    Json profiles = Json::array();
    for (const Profile& p : c.profiles)
        profiles.push_back(toJson(p));
    // The settings object is the base, so its keys sit at the top level beside the switches. A
    // switch with the same key as a setting would overwrite it.
    Json out = toJson(c.profileSettings());
    out["enabled"] = c.enabled;
    out["showTapFeedback"] = c.showTapFeedback;
    out["playSounds"] = c.playSounds;
    out["guardMutesMic"] = c.guardMutesMic;
    out["guardStopsCamera"] = c.guardStopsCamera;
    out["checkForUpdates"] = c.checkForUpdates;
    out["profiles"] = std::move(profiles);
    out["activeProfileID"] = c.activeProfileID;
    return out;
}

AppConfig appConfigFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "configuration");
    // Supplies the fallbacks, which keeps the member initializers the single place where these
    // defaults are set.
    const AppConfig d;
    AppConfig c;
    c.enabled = jsonfield::optionalBool(obj, "enabled", d.enabled);
    // The live settings share their keys and defaults with a profile's "settings" object.
    c.setProfileSettings(profileSettingsFromJson(obj));
    c.showTapFeedback = jsonfield::optionalBool(obj, "showTapFeedback", d.showTapFeedback);
    c.playSounds = jsonfield::optionalBool(obj, "playSounds", d.playSounds);
    c.guardMutesMic = jsonfield::optionalBool(obj, "guardMutesMic", d.guardMutesMic);
    c.guardStopsCamera = jsonfield::optionalBool(obj, "guardStopsCamera", d.guardStopsCamera);
    c.checkForUpdates = jsonfield::optionalBool(obj, "checkForUpdates", d.checkForUpdates);
    c.activeProfileID = jsonfield::optionalString(obj, "activeProfileID", d.activeProfileID);

    if (jsonfield::has(obj, "profiles")) {
        const Json& list = obj.at("profiles");
        if (!list.is_array())
            throw DecodeError("\"profiles\" is not an array");
        std::set<std::string> seen;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // A malformed entry fails the whole decode, with text such as "profile 1: missing
            // "id"" for the first one.
            Profile p = jsonfield::within("profile " + std::to_string(i + 1), [&] { return profileFromJson(list[i]); });
            // An unusable id only drops its entry, and the first of several equal ids wins: "a",
            // "b!", "a" leaves one profile, the first "a".
            if (Profile::isValidID(p.id) && seen.insert(p.id).second)
                c.profiles.push_back(std::move(p));
        }
    }
    // Runs after the filtering, so an active id whose profile was dropped also moves to the first
    // one kept.
    if (!c.profiles.empty() && !c.activeProfileIndex())
        c.activeProfileID = c.profiles.front().id;
    // Takes effect only with an empty list, as kept profiles have valid ids. A well-formed id is
    // then left alone although no profile has it.
    if (!Profile::isValidID(c.activeProfileID))
        c.activeProfileID = std::string(Profile::defaultID);
    return c;
}

} // namespace pelmix
