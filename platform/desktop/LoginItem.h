// Starting the program at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<bundle id>.desktop.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

class LoginItem {
public:
    LoginItem() = default;
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;
    virtual ~LoginItem() = default;

    // The entry exists and is not marked Hidden=true.
    virtual bool isEnabled() const = 0;
    // Writes or removes the entry; the error's description on failure.
    virtual std::optional<std::string> setEnabled(bool enabled) = 0;
};

// The Exec value of a desktop entry that starts `executable`, quoted by the Desktop Entry rules.
std::string desktopExecLine(const std::string& executable);

// The autostart entry for `bundleID` whose Exec starts `executable`.
std::unique_ptr<LoginItem> makeLoginItem(const std::string& bundleID, const std::filesystem::path& executable);

} // namespace pelmix
