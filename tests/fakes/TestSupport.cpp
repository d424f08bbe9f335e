/*
 * Backs the shared test helpers: queries over captured log entries, a scratch folder, whole-file
 * reads and writes, a scoped environment variable and a size-limited tmpfs. The scoped helpers
 * take their resource in the constructor and give it back in the destructor, so declaration order
 * in a test decides the order of undoing. A failed mkdtemp throws, whereas a failed mount is kept
 * as error text for the test to look at.
 */
#include "fakes/CaptureLogSink.h"
#include "fakes/SmallDisk.h"
#include "fakes/TempDir.h"

#include <fcntl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace pelmix::test {

// An empty category selects the messages of all entries.
std::vector<std::string> CaptureLogSink::messages(const std::string& category) const {
    std::vector<std::string> out;
    for (const LogEntry& e : entries())
        if (category.empty() || e.category == category)
            out.push_back(e.message);
    return out;
}

bool CaptureLogSink::contains(const std::string& fragment) const {
    for (const LogEntry& e : entries())
        if (e.message.find(fragment) != std::string::npos)
            return true;
    return false;
}

int CaptureLogSink::count(const std::string& fragment) const {
    int n = 0;
    // Adds 0 or 1 per entry, so a message holding the fragment twice still counts once.
    for (const LogEntry& e : entries())
        n += e.message.find(fragment) != std::string::npos;
    return n;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads keep filesystem errors from throwing out of the destructor. Each
    // folder gets its permissions back before the increment that descends into it.
    std::error_code ec;
    // Restore permissions a test may have removed so everything can be deleted.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(path_, ec);
}

void writeText(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells an unset variable from one set to an empty string.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    // A null value removes the variable for the scope.
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_)
        error_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Whole blocks fill the space quickly, until a write fails or writes nothing.
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last page may take a part of a block.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::makeRoom() {
    std::error_code ec;
    // A missing filler is no error here, so this may be called without fill().
    std::filesystem::remove(folder_ / ".filler", ec);
}

} // namespace pelmix::test
