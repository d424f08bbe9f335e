// One running instance per data directory: an exclusive flock on ".pelmix.lock", held for the life of the process.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pelmix {

class InstanceLock {
public:
    // The lock, or none when another process holds it (or the file cannot be opened: then `error` says why).
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& directory, std::string* error = nullptr);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Removes the hidden temporary files ".<name>.XXXXXX" that an interrupted atomic write leaves in `directory`
// (mkstemp's six-character suffix); returns how many went.
int removeLeftoverTemporaries(const std::filesystem::path& directory);

} // namespace pelmix
