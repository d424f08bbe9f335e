/*
 * Passes the guard's and the updater's state through on each call and keeps no copy, so a listener
 * to the one changed signal reads again to learn what changed.
 */
#include "ui/menu/MenuSources.h"

#include "actions/PrivacyGuard.h"
#include "updater/Updater.h"

namespace pelmix {

LiveMenuSources::LiveMenuSources(PrivacyGuard& guard, Updater& updater, QObject* parent)
    : MenuSources(parent), guard_(guard), updater_(updater) {
    connect(&guard_, &PrivacyGuard::isActiveChanged, this, &MenuSources::changed);
    connect(&updater_, &Updater::stateChanged, this, &MenuSources::changed);
    connect(&updater_, &Updater::availableChanged, this, &MenuSources::changed);
}

bool LiveMenuSources::guardActive() const {
    return guard_.isActive();
}

void LiveMenuSources::toggleGuard() {
    guard_.toggle();
}

std::optional<std::string> LiveMenuSources::availableVersion() const {
    // Both tests are needed: an offer alone is not shown in another state, and the dereference
    // below needs a value.
    if (!updater_.available() || updater_.state().kind != Updater::State::Kind::available)
        return std::nullopt;
    return updater_.available()->version.description();
}

} // namespace pelmix
