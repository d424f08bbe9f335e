// KWin offers its fake input (how keys are sent in a KDE session) only to an executable that an installed desktop
// entry names with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input. The program's own entry,
// $XDG_DATA_HOME/applications/<bundle id>.desktop, names the executable of its install folder, whose path an
// update's swap keeps; KWin reads it for every new connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmix {

// The entry's whole text.
std::string kdeKeysEntry(const std::filesystem::path& executable);
// Writes the entry when it is missing or says anything else; the error's description on failure.
std::optional<std::string> installKdeKeysEntry(const std::string& bundleID, const std::filesystem::path& executable);

} // namespace pelmix
