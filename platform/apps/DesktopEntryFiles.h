// Where desktop entries lie and which files are ones: the "applications" folders of the XDG data folders, and the
// regular "*.desktop" files in them. A FIFO, device or socket of such a name is passed over unopened: opening one
// blocks, or does something else than reading a file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct DesktopFile {
    std::string id; // the desktop-file id without ".desktop": the path below its folder, "/" written as "-"
    std::filesystem::path path;

    bool operator==(const DesktopFile&) const = default;
};

// $XDG_DATA_HOME/applications (with ~/.local/share when unset), then the "applications" folder of each of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share), in that order: an earlier folder's entry hides a later one's.
std::vector<std::filesystem::path> applicationFolders();

// Every regular "*.desktop" file in the folders and their subfolders, one per id (the first folder's), each
// folder's files in path order. `stop` is asked between files; once it says true, what was found so far comes back.
std::vector<DesktopFile> listDesktopFiles(const std::vector<std::filesystem::path>& folders,
                                          const std::function<bool()>& stop = nullptr);

// The file of one id (as listDesktopFiles would give it) without listing the folders; none when there is no regular
// file for it.
std::optional<DesktopFile> findDesktopFile(const std::vector<std::filesystem::path>& folders, const std::string& id);

} // namespace pelmix
