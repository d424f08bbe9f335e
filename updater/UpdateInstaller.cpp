#include "updater/UpdateInstaller.h"

#include "platform/files/Fd.h"
#include "updater/BundleSignature.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelmix::UpdateInstaller {
namespace fs = std::filesystem;
namespace {

constexpr std::uintmax_t kMaxInfoBytes = 64u << 10;

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The components of an entry's path, or none when it is absolute or climbs with "..". Empty and "." components
// are dropped ("./Pelmix.app/" is Pelmix.app).
std::optional<std::vector<std::string>> components(const char* pathname) {
    if (!pathname || pathname[0] == '\0' || pathname[0] == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    const std::string path(pathname);
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Creates each missing folder below root along `parts`; an existing one must be a real folder.
bool makeFolders(const fs::path& root, const std::vector<std::string>& parts, std::size_t count) {
    fs::path at = root;
    for (std::size_t i = 0; i < count; ++i) {
        at /= parts[i];
        if (::mkdir(at.c_str(), 0755) == 0)
            continue;
        struct stat st {};
        if (errno != EEXIST || ::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

bool writeEntry(archive* a, const fs::path& file, bool executable, std::uint64_t& total, std::uint64_t maxBytes) {
    // O_EXCL: an archive that names one file twice, or a file where a folder is, is refused.
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644));
    if (out.fd < 0)
        return false;
    std::array<char, 65536> buffer{};
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        total += static_cast<std::uint64_t>(n);
        if (total > maxBytes)
            return false;
        for (la_ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

bool extract(const fs::path& archivePath, const fs::path& folder, const UnpackLimits& limits) {
    std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
    // The seekable zip reader takes each entry's type and mode from the central directory.
    if (!a || archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK ||
        archive_read_open_filename(a.get(), archivePath.c_str(), 65536) != ARCHIVE_OK)
        return false;
    std::size_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            return entries > 0;
        if (r != ARCHIVE_OK || ++entries > limits.maxEntries)
            return false;
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return false;
        const auto parts = components(archive_entry_pathname(entry));
        if (!parts)
            return false;
        if (parts->empty())
            continue;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.maxBytes - std::min(total, limits.maxBytes))
            return false;
        if (type == AE_IFDIR) {
            if (!makeFolders(folder, *parts, parts->size()))
                return false;
            continue;
        }
        if (!makeFolders(folder, *parts, parts->size() - 1))
            return false;
        fs::path file = folder;
        for (const auto& part : *parts)
            file /= part;
        if (!writeEntry(a.get(), file, (archive_entry_perm(entry) & 0111) != 0, total, limits.maxBytes))
            return false;
    }
}

} // namespace

fs::path runningBundle() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path().parent_path();
}

std::optional<AppVersion> version(const fs::path& bundle) {
    const fs::path info = bundle / "Info.json";
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(info, ec)) || fs::file_size(info, ec) > kMaxInfoBytes || ec)
        return std::nullopt;
    std::ifstream in(info, std::ios::binary);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find("CFBundleShortVersionString");
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return AppVersion::parse(it->get<std::string>());
}

UpdateResult<fs::path> destination(const fs::path& bundle) {
    std::error_code ec;
    if (bundle.filename() != "Pelmix.app" || !fs::is_regular_file(bundle / "Info.json", ec))
        return UpdateError::cantReplace("Move Pelmix to your Applications folder first, then update.");
    const fs::path parent = bundle.parent_path();
    if (::access(parent.c_str(), W_OK) != 0)
        return UpdateError::cantReplace("Pelmix can't write to " + parent.string() +
                                        ". Download the update from GitHub instead.");
    return bundle;
}

UpdateResult<fs::path> unpack(const fs::path& archive, const fs::path& folder, const UnpackLimits& limits) {
    if (::mkdir(folder.c_str(), 0700) != 0 || !extract(archive, folder, limits))
        return UpdateError::badArchive();
    const fs::path bundle = folder / "Pelmix.app";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(bundle, ec)) ||
        !fs::is_regular_file(fs::symlink_status(bundle / "Info.json", ec)))
        return UpdateError::badArchive();
    return bundle;
}

std::optional<UpdateError> verify(const fs::path& bundle, const std::string& publicKeyHex,
                                  const std::string& bundleID) {
    const auto status = BundleSignature::verify(bundle, publicKeyHex, bundleID);
    if (status != BundleSignature::valid)
        return UpdateError::notSigned(status);
    return std::nullopt;
}

const std::string& swapScript() {
    static const std::string script = R"(n=0
while kill -0 "$1" 2>/dev/null; do
  n=$((n+1)); [ "$n" -gt 300 ] && exit 1; sleep 0.1
done
rm -rf -- "$5"
if mv -T -- "$3" "$5"; then
  if mv -T -- "$2" "$3"; then rm -rf -- "$5"; else mv -T -- "$5" "$3"; fi
fi
rmdir -- "${5%/*}" 2>/dev/null
[ "$4" = 1 ] && "$3/bin/pelmix" </dev/null >/dev/null 2>&1 &
exit 0
)";
    return script;
}

UpdateResult<pid_t> launchSwap(const fs::path& newBundle, const fs::path& dest, pid_t pid, bool relaunch) {
    const fs::path parking = newBundle.parent_path() / "Pelmix-previous.app";
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QString::fromStdString(swapScript()), QStringLiteral("pelmix-update"),
                          QString::number(pid), QString::fromStdString(newBundle.string()),
                          QString::fromStdString(dest.string()), relaunch ? QStringLiteral("1") : QStringLiteral("0"),
                          QString::fromStdString(parking.string())});
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 child = 0;
    // Detached (its own session, not our child), so it outlives this process and is never waited for.
    if (!process.startDetached(&child))
        return UpdateError::cantReplace("Couldn't start the installer: " + process.errorString().toStdString());
    return static_cast<pid_t>(child);
}

} // namespace pelmix::UpdateInstaller
