/*
 * Reads, replaces, moves and trashes files through system calls and reports failures as text or a
 * status. Atomic replacement and trashing share a pattern: a new file is created under a name
 * nobody else holds, filled by the same write loop, and followed by a rename; if a later step
 * fails, that new file is deleted again. Descriptors belong to Fd, so early returns close them.
 * errno is read before cleanup calls, which could overwrite it.
 */
#include "platform/files/Files.h"

#include "platform/files/Fd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pelmix {
namespace fs = std::filesystem;

namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

// Loops because write() may accept only part of the data: if it takes 10 of 25 bytes, the next
// call starts at byte 10 with 15 left. On false, errno still holds the write's error for the
// caller.
bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Percent-encodes a path for the Path= key of a .trashinfo file (RFC 2396 escaping, "/" kept).
std::string encodeTrashPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, since a negative char would index outside hex and is not valid input for isalnum.
    // A space, 0x20, gives hex[2] and hex[0], so "%20".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Replaces a rename between file systems. The source is removed only once the copy is complete; if
// that removal fails, the copy is deleted so the file does not stay in both places.
std::optional<std::string> copyThenRemove(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // With copy_options::none an existing target is an error and is not overwritten.
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec)
        return ec.message();
    fs::remove(from, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(to, ignored);
        return ec.message();
    }
    return std::nullopt;
}

} // namespace

FileRead readWholeFile(const fs::path& path, std::uintmax_t most) {
    FileRead result;
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open; regular files ignore it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) {
        if (errno == ENOENT) {
            result.status = FileRead::Status::Missing;
        } else {
            result.status = FileRead::Status::Failed;
            result.error = errnoText(errno);
        }
        return result;
    }
    struct stat st {};
    // Checks the open descriptor, not the path, so the answer holds for the file being read even
    // if the name is replaced meanwhile.
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.status = FileRead::Status::Failed;
        result.error = S_ISDIR(st.st_mode) ? errnoText(EISDIR) : "not a regular file";
        return result;
    }
    // Drops what was read so far, so a TooLarge result carries a size but no partial text.
    const auto tooLarge = [&](std::uintmax_t size) {
        result.status = FileRead::Status::TooLarge;
        result.size = size;
        result.data.clear();
        return result;
    };
    if (static_cast<std::uintmax_t>(st.st_size) > most)
        return tooLarge(static_cast<std::uintmax_t>(st.st_size));
    // One block of the file's size: appending would double the text's room a few times over.
    result.data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    // The end is where read() returns 0, not where st_size said, so a file that changes length
    // meanwhile is still read to its end. With full blocks, 70,000 bytes arrive as 65,536, then
    // 4,464, then 0.
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.status = FileRead::Status::Failed;
            result.error = errnoText(errno);
            result.data.clear();
            return result;
        }
        if (n == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        if (result.data.size() + static_cast<std::uintmax_t>(n) > most)
            return tooLarge(result.data.size() + static_cast<std::uintmax_t>(n));
        result.data.append(buffer, static_cast<size_t>(n));
    }
    result.status = FileRead::Status::Ok;
    result.size = result.data.size();
    return result;
}

std::optional<std::string> writeFileAtomically(const fs::path& path, std::string_view data, bool durable) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The temporary file sits in the target's folder because rename() cannot cross file systems.
    // mkstemp replaces the six X's in place, so the real name is known only after the call.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkstemp(pattern.data()));
    if (fd.fd < 0)
        return errnoText(errno);
    const std::string temp = pattern;
    auto fail = [&](int err) -> std::optional<std::string> {
        ::unlink(temp.c_str());
        return errnoText(err);
    };
    // mkstemp creates 0600; data files are ordinary user files.
    ::fchmod(fd.fd, 0644);
    if (!writeAll(fd.fd, data))
        return fail(errno);
    if (durable && ::fsync(fd.fd) != 0)
        return fail(errno);
    // release() keeps Fd from closing the same number a second time. An error that surfaces only
    // at close is caught here, while the old file is still in place.
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    if (!durable)
        return std::nullopt;
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return std::nullopt;
}

std::optional<std::string> moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // Only these two errors, which an unsupported flag gives, lead to the fallback; others, such
    // as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errnoText(errno);
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errnoText(errno);
    // After link() the file has both names. If the old one cannot be removed, the new one is taken
    // back, leaving the file where it was.
    if (::unlink(from.c_str()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return errnoText(err);
    }
    return std::nullopt;
}

fs::path userDataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "share";
}

std::optional<std::string> moveToTrash(const fs::path& path) {
    std::error_code ec;
    // The record is read later from other working directories, so it needs the full path.
    const fs::path source = fs::absolute(path, ec);
    if (ec)
        return ec.message();
    const fs::path trash = userDataHome() / "Trash";
    fs::create_directories(trash / "files", ec);
    if (ec)
        return ec.message();
    fs::create_directories(trash / "info", ec);
    if (ec)
        return ec.message();

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info =
        "[Trash Info]\nPath=" + encodeTrashPath(source.string()) + "\nDeletionDate=" + stamp + "\n";

    // The .trashinfo file, created exclusively, reserves the name in the Trash.
    const std::string stem = source.stem().string();
    const std::string extension = source.extension().string();
    // Tries "a.txt", then "a.2.txt" up to "a.999.txt". A name must be free in both files/ and
    // info/: rename() would overwrite a trashed file that has no record.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string name =
            attempt == 1 ? source.filename().string() : stem + "." + std::to_string(attempt) + extension;
        const fs::path infoPath = trash / "info" / (name + ".trashinfo");
        if (fs::exists(trash / "files" / name, ec))
            continue;
        Fd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.fd < 0) {
            if (errno == EEXIST)
                continue;
            return errnoText(errno);
        }
        if (!writeAll(fd.fd, info)) {
            int err = errno;
            ::unlink(infoPath.c_str());
            return errnoText(err);
        }
        const fs::path target = trash / "files" / name;
        std::optional<std::string> error;
        // EXDEV means the source is on another file system than the Trash, where only a copy can
        // work.
        if (::rename(source.c_str(), target.c_str()) != 0)
            error = errno == EXDEV ? copyThenRemove(source, target) : errnoText(errno);
        // Withdraws the record, so the Trash does not list a file that never arrived.
        if (error)
            ::unlink(infoPath.c_str());
        return error;
    }
    return "no free name in the Trash";
}

} // namespace pelmix
