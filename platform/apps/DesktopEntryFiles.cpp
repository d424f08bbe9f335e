/*
 * Finds desktop entries in an ordered list of folders, either by walking them all or by working
 * back from one id to its possible paths. Both ways go through the folders in order, so an earlier
 * folder wins, and both accept only what stat() calls a regular file.
 */
#include "platform/apps/DesktopEntryFiles.h"

#include "platform/files/Files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".desktop";

// stat(2) follows links: a link to a regular file is one, a link to a FIFO is not.
bool isRegularFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Turns "games/chess.desktop" into "games-chess". The path must end with the suffix, since its
// length is subtracted unchecked.
std::string idOf(const fs::path& relative) {
    std::string id = relative.generic_string();
    id.resize(id.size() - kSuffix.size());
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

// `id` below `folder`: "<id>.desktop", else for each "-" that ends the name of a subfolder, the rest in there.
std::optional<fs::path> findBelow(const fs::path& folder, const std::string& id, int depth) {
    const fs::path file = folder / (id + std::string(kSuffix));
    if (isRegularFile(file))
        return file;
    if (depth >= 8)
        return std::nullopt;
    // A dash may stand for a folder boundary or for itself, so each one is tried from the left.
    // For "a-b-c" the order is a-b-c.desktop, a/b-c.desktop, a/b/c.desktop, a-b/c.desktop. The
    // depth limit bounds the recursion.
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
        const fs::path sub = folder / id.substr(0, dash);
        if (dash > 0 && isFolder(sub))
            if (auto found = findBelow(sub, id.substr(dash + 1), depth + 1))
                return found;
    }
    return std::nullopt;
}

} // namespace

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders{userDataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset.
    std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir.front() == '/')
            folders.push_back(fs::path(dir) / "applications");
    return folders;
}

std::vector<DesktopFile> listDesktopFiles(const std::vector<fs::path>& folders, const std::function<bool()>& stop) {
    std::vector<DesktopFile> out;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::vector<fs::path> files;
        // With an error code, a missing folder simply yields no files instead of throwing.
        std::error_code error;
        // Links to folders are not followed, so a link loop cannot keep this walking.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
        for (; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (path.filename().string().ends_with(kSuffix))
                files.push_back(path);
        }
        // Directory order is unspecified, so sorting makes it predictable which of two files with
        // the same id is kept.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            if (stop && stop())
                return out;
            std::string id = idOf(path.lexically_relative(folder));
            // The id is recorded last, so a FIFO or dangling link does not claim it and hide a
            // regular file in a later folder. A file named just ".desktop" at the top has an empty
            // id and is dropped.
            if (!id.empty() && isRegularFile(path) && seen.insert(id).second)
                out.push_back({std::move(id), path});
        }
    }
    return out;
}

std::optional<DesktopFile> findDesktopFile(const std::vector<fs::path>& folders, const std::string& id) {
    // A match in a subfolder of an earlier folder beats a direct match in a later one.
    for (const auto& folder : folders)
        if (auto path = findBelow(folder, id, 0))
            return DesktopFile{id, *path};
    return std::nullopt;
}

} // namespace pelmix
