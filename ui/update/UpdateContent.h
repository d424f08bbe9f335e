// What the update window shows for each state of the updater: texts, whether a progress bar runs, whether the
// release panel is up, and the buttons with what each does.
#pragma once

#include "updater/Release.h"
#include "updater/Updater.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace pelmix {

enum class UpdateAction { close, skip, remindLater, install, openPage };

struct UpdateButton {
    enum class Role { normal, cancel, defaultAction, leading };

    QString title;
    Role role = Role::normal;
    UpdateAction action = UpdateAction::close;

    bool operator==(const UpdateButton&) const = default;
};

struct UpdateContent {
    QString headline;  // empty: none
    QString secondary; // empty: none
    bool progress = false;
    std::optional<Release> release; // the release panel: its notes and caption
    std::vector<UpdateButton> buttons;
};

inline const QString kUpdateCaption = "The update comes from Pelmix's GitHub releases and is installed only if it's "
                                      "signed by Pelmix's developer. Your calibration and settings are kept.";

// The content for the updater's state, the release it knows and the running version. Idle with a known release
// shows that release rather than a check that is not running.
UpdateContent updateContent(const Updater::State& state, const std::optional<Release>& available,
                            const AppVersion& current);

// Where "Download from GitHub" goes: the known release's page, else the releases page.
std::string failurePage(const std::optional<Release>& available, const std::string& releasesPage);

} // namespace pelmix
