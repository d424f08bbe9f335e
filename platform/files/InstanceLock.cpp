/*
 * Guards a data directory with a non-blocking flock and clears out temporary files that
 * interrupted writes left there. The lock lives exactly as long as the InstanceLock object that
 * owns the descriptor.
 */
#include "platform/files/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmix {

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& directory, std::string* error) {
    const auto path = directory / ".pelmix.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return nullptr;
    }
    // The lock belongs to the open file, not to the file's existence, so a lock file left on disk
    // does not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // An empty error text tells the caller that another holder has the lock; other failures
        // carry the system's words.
        if (error)
            *error = errno == EWOULDBLOCK ? std::string() : std::string(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    ::close(fd_);
}

namespace {

// ".<name>.XXXXXX": a leading dot, the name of one of our data files (at least one character before ".json"), a dot
// and six characters from mkstemp's alphabet.
bool isLeftoverTemporary(const std::string& name) {
    // In ".a.json.XXXXXX" the second dot checked is at 14 - 7 = 7 and ".json" starts at 14 - 12 =
    // 2.
    constexpr std::size_t kShortest = 14; // ".a.json.XXXXXX"
    if (name.size() < kShortest || name[0] != '.' || name[name.size() - 7] != '.')
        return false;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return name.compare(name.size() - 12, 5, ".json") == 0;
}

} // namespace

// An unfinished write's file looks the same as an abandoned one, so no write may be running in
// these folders.
int removeLeftoverTemporaries(const std::filesystem::path& directory) {
    int removed = 0;
    for (const auto& folder : {directory, directory / "profiles"}) {
        std::error_code error;
        // A folder that cannot be opened sets error and yields no entries, so a missing "profiles"
        // is simply skipped.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            std::error_code ignored;
            if (entry.is_regular_file(ignored) && isLeftoverTemporary(name) &&
                std::filesystem::remove(entry.path(), ignored))
                ++removed;
        }
    }
    return removed;
}

} // namespace pelmix
