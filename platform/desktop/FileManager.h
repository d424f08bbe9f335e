// Showing files in the desktop's file manager.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

class FileManager {
public:
    FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;
    virtual ~FileManager() = default;

    // Opens a file-manager window with `path` selected. Gives the reason when nothing can be shown (the path is
    // missing); a file manager that fails later goes unreported.
    virtual std::optional<std::string> reveal(const std::filesystem::path& path) = 0;
};

// org.freedesktop.FileManager1.ShowItems on the session bus; where no file manager answers it, or one answers with
// arguments it has none of (`problem` hears of the first), the folder that holds the path is opened with xdg-open.
// Needs a QCoreApplication.
std::unique_ptr<FileManager> makeFileManager(std::function<void(const std::string& problem)> problem = {});

} // namespace pelmix
