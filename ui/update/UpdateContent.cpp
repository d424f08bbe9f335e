/*
 * Builds the update window's content as plain values, keeping no state and touching no widget.
 * UpdateView::refresh passes in the updater's state, known release and running version, then lays
 * out what comes back. A clicked button's action returns to UpdateView::run, which calls
 * failurePage for openPage.
 */
#include "ui/update/UpdateContent.h"

namespace pelmix {
namespace {

QString text(const AppVersion& version) {
    return QString::fromStdString(version.description());
}

using Role = UpdateButton::Role;
using Kind = Updater::State::Kind;

UpdateContent checking() {
    return {"Checking for updates…", {}, true, std::nullopt, {{"Cancel", Role::cancel, UpdateAction::close}}};
}

// Skip and install act on the release stored in the content, so it must be set here. The leading
// button has to come first: the view puts its stretch before the first button of another role.
UpdateContent releasePanel(const Release& release, const AppVersion& current) {
    return {"A new version of Pelmix is available",
            "Pelmix " + text(release.version) + " is available. You have " + text(current) +
                ". Would you like to install it now?",
            false,
            release,
            {{"Skip This Version", Role::leading, UpdateAction::skip},
             {"Remind Me Later", Role::cancel, UpdateAction::remindLater},
             {"Install Update", Role::defaultAction, UpdateAction::install}}};
}

} // namespace

UpdateContent updateContent(const Updater::State& state, const std::optional<Release>& available,
                            const AppVersion& current) {
    switch (state.kind) {
    case Kind::idle:
        return available ? releasePanel(*available, current) : checking();
    case Kind::checking:
        return checking();
    case Kind::upToDate:
        return {"Pelmix is up to date",
                "You have the latest version, " + text(current) + ".",
                false,
                std::nullopt,
                {{"OK", Role::defaultAction, UpdateAction::close}}};
    case Kind::available:
        if (available)
            return releasePanel(*available, current);
        // Empty content: the view shows no text, bar or buttons beside the icon.
        return {};
    // With no buttons in this state or the next, Return and Escape find no target in the view.
    case Kind::downloading:
        return {"Downloading Pelmix " + (available ? text(available->version) : QString()) + "…", {}, true, {}, {}};
    case Kind::installing:
        return {"Installing… Pelmix will reopen in a moment.", {}, true, {}, {}};
    case Kind::failed:
        return {"Couldn't update Pelmix",
                QString::fromStdString(state.message),
                false,
                std::nullopt,
                {{"Close", Role::cancel, UpdateAction::close},
                 {"Download from GitHub", Role::defaultAction, UpdateAction::openPage}}};
    }
    // Reached only by a kind without a case above.
    return {};
}

// Called at the click, so it uses the release known then.
std::string failurePage(const std::optional<Release>& available, const std::string& releasesPage) {
    return available ? available->page : releasesPage;
}

} // namespace pelmix
