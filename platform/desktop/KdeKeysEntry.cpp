/*
 * Builds the desktop entry's text and brings the installed file in line with it. A file that
 * already matches is left untouched, so the install can be repeated at no cost in writes.
 */
#include "platform/desktop/KdeKeysEntry.h"

#include "platform/desktop/LoginItem.h"
#include "platform/files/Files.h"

#include <system_error>

namespace pelmix {

std::string kdeKeysEntry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=Pelmix\nExec=" + desktopExecLine(executable.string()) +
           "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
}

std::optional<std::string> installKdeKeysEntry(const std::string& bundleID, const std::filesystem::path& executable) {
    const std::filesystem::path file = userDataHome() / "applications" / (bundleID + ".desktop");
    const std::string text = kdeKeysEntry(executable);
    const FileRead current = readWholeFile(file);
    // A file that is missing or cannot be read falls through to the write, just like one with
    // other text.
    if (current.status == FileRead::Status::Ok && current.data == text)
        return std::nullopt;
    std::error_code error;
    // Folders that already exist are no error here.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return error.message();
    return writeFileAtomically(file, text);
}

} // namespace pelmix
