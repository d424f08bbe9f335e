#include "updater/ZipDirectory.h"

#include "platform/files/Fd.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmix::ZipDirectory {
namespace {

// Record signatures and sizes (PKWARE APPNOTE 4.3.12–4.3.16).
constexpr std::uint32_t kEndSignature = 0x06054b50;          // "PK\5\6", 22 bytes and a comment of up to 65535
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;     // "PK\6\6", 56 bytes
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50; // "PK\6\7", 20 bytes, just before the end record
constexpr std::uint32_t kEntrySignature = 0x02014b50;        // "PK\1\2", 46 bytes and name, extra field, comment
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxComment = 65535;

std::uint64_t little(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

bool readAt(int fd, std::uint64_t offset, void* into, std::size_t size) {
    auto* out = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A field of the end record either holds the ZIP64 record's value or says that only the ZIP64 record holds it.
bool agrees(std::uint64_t field, std::uint64_t zip64, std::uint64_t placeholder) {
    return field == zip64 || field == placeholder;
}

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0; // where the record after the directory begins
};

// The end record nearest the file's end whose fields are consistent, as zip readers look for it, with the ZIP64
// record it points to when a locator precedes it.
std::optional<Directory> findDirectory(int fd, std::uint64_t fileSize) {
    if (fileSize < kEndSize)
        return std::nullopt;
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    std::string tail(tailSize, '\0');
    const std::uint64_t tailStart = fileSize - tailSize;
    if (!readAt(fd, tailStart, tail.data(), tail.size()))
        return std::nullopt;
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        const unsigned char* p = t + i;
        if (little(p, 4) != kEndSignature || little(p + 4, 2) != 0 || little(p + 6, 2) != 0 ||
            little(p + 8, 2) != little(p + 10, 2))
            continue;
        const std::uint64_t at = tailStart + i;
        Directory d{little(p + 10, 2), little(p + 16, 4), little(p + 12, 4), at};
        if (at >= 20) {
            unsigned char locator[20];
            if (readAt(fd, at - 20, locator, sizeof locator) && little(locator, 4) == kZip64LocatorSignature) {
                // libarchive follows a locator only on one disk (directory on disk 0, 1 disk in all) and
                // otherwise reads the directory the end record names: a locator it would skip, or a ZIP64
                // record that names another directory than the end record, leaves the two readers apart.
                unsigned char record[56];
                const std::uint64_t recordAt = little(locator + 8, 8);
                if (little(locator + 4, 4) != 0 || little(locator + 16, 4) != 1 || recordAt + sizeof record > at - 20 ||
                    !readAt(fd, recordAt, record, sizeof record) || little(record, 4) != kZip64EndSignature ||
                    little(record + 16, 4) != 0 || little(record + 20, 4) != 0 ||
                    little(record + 24, 8) != little(record + 32, 8))
                    return std::nullopt;
                const Directory zip64{little(record + 32, 8), little(record + 48, 8), little(record + 40, 8), recordAt};
                if (!agrees(d.entries, zip64.entries, 0xFFFF) || !agrees(d.size, zip64.size, 0xFFFFFFFF) ||
                    !agrees(d.offset, zip64.offset, 0xFFFFFFFF))
                    return std::nullopt;
                d = zip64;
            }
        }
        if (d.offset > d.end || d.size != d.end - d.offset)
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

} // namespace

bool withinLimits(const std::filesystem::path& archive, std::uint64_t maxEntries, std::uint64_t maxBytes) {
    Fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto d = findDirectory(fd.fd, static_cast<std::uint64_t>(st.st_size));
    if (!d || d->entries > maxEntries || d->size > maxBytes)
        return false;
    // Walk the directory: a claim that undercounts its entries is refused too.
    std::string bytes(static_cast<std::size_t>(d->size), '\0');
    if (!readAt(fd.fd, d->offset, bytes.data(), bytes.size()))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < bytes.size(); ++count) {
        if (count >= d->entries || bytes.size() - at < 46 || little(p + at, 4) != kEntrySignature)
            return false;
        const std::size_t length = 46 + little(p + at + 28, 2) + little(p + at + 30, 2) + little(p + at + 32, 2);
        if (length > bytes.size() - at)
            return false;
        at += length;
    }
    return count == d->entries;
}

} // namespace pelmix::ZipDirectory
