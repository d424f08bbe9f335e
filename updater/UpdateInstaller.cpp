/*
 * Takes a downloaded archive through unpacking, signature check, trial start and the final
 * exchange with the installed folder. Unpacking fills a private folder that then serves as the
 * staging place: the swap parks the old installation there beside the new one. The signature check
 * must come before the trial start, because files are unpacked non-executable and only get their
 * modes once the manifest has been accepted. The exchange is done by a detached shell script that
 * waits for a given process to exit, so the conditions for its renames can be tested beforehand,
 * while an error can still be returned.
 */
#include "updater/UpdateInstaller.h"

#include "engine/records/Names.h"
#include "platform/files/Fd.h"
#include "updater/BundleSignature.h"
#include "updater/Release.h"
#include "updater/ZipDirectory.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
        // A doubled or trailing slash gives an empty part here, which is dropped below:
        // "Pelmix.app//bin/" yields Pelmix.app and bin.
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
        // errno is tested first, before lstat can overwrite it. lstat reports a symbolic link as
        // itself, so a link in place of a folder is refused and nothing is written through it.
        if (errno != EEXIST || ::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// Every file is written non-executable: modes come from the verified manifest alone, never from the archive.
bool writeEntry(archive* a, const fs::path& file, std::uint64_t& total, std::uint64_t maxBytes) {
    // O_EXCL: an archive that names one file twice, or a file where a folder is, is refused.
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0)
        return false;
    std::array<char, 65536> buffer{};
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // The total runs across all entries and counts the bytes really unpacked, so the limit
        // holds even when an entry declares no size or a wrong one. It's checked before the block
        // is written.
        total += static_cast<std::uint64_t>(n);
        if (total > maxBytes)
            return false;
        // write(2) may take fewer bytes than asked, so the rest of the block is offered again from
        // where it stopped.
        for (la_ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// Walks the archive's entries in order and writes those under Pelmix.app. The first unacceptable
// entry ends the walk with false, and what was written before it stays in the folder.
bool extract(const fs::path& archivePath, const fs::path& folder, const UnpackLimits& limits) {
    // The seekable reader holds the whole central directory in memory once it starts: its size is checked first.
    if (!ZipDirectory::withinLimits(archivePath, limits.maxEntries, limits.maxDirectoryBytes))
        return false;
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
        // Skipped entries count too, so true means the archive wasn't empty, not that anything was
        // written; unpack checks for the bundle itself.
        if (r == ARCHIVE_EOF)
            return entries > 0;
        // The entry is counted before the comparison: with a limit of 20000, the 20001st is
        // refused.
        if (r != ARCHIVE_OK || ++entries > limits.maxEntries)
            return false;
        const auto type = archive_entry_filetype(entry);
        // Links and special files are refused wherever they lie in the archive, even outside
        // Pelmix.app, because this test comes before the name filter.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return false;
        const auto parts = components(archive_entry_pathname(entry));
        if (!parts)
            return false;
        // Only the installation itself is unpacked; nothing else of the archive is verified, so nothing else lands.
        if (parts->empty() || parts->front() != "Pelmix.app")
            continue;
        // A declared size that can't fit is refused before its file is created. With a limit of
        // 1024 MiB and 600 MiB already written, 424 MiB remain, so an entry of 500 MiB fails.
        // std::min keeps the unsigned subtraction from wrapping.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.maxBytes - std::min(total, limits.maxBytes))
            return false;
        if (type == AE_IFDIR) {
            if (!makeFolders(folder, *parts, parts->size()))
                return false;
            continue;
        }
        // An archive may list a file before its folder or leave the folder out, so the parents are
        // created here as well; a folder entry that comes later finds an existing folder and
        // passes.
        if (!makeFolders(folder, *parts, parts->size() - 1))
            return false;
        fs::path file = folder;
        for (const auto& part : *parts)
            file /= part;
        if (!writeEntry(a.get(), file, total, limits.maxBytes))
            return false;
    }
}

} // namespace

// Goes up two levels from the executable: /opt/Pelmix.app/bin/pelmix gives /opt/Pelmix.app. The
// path is empty when the link can't be read.
fs::path runningBundle() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path().parent_path();
}

std::optional<AppVersion> version(const fs::path& bundle) {
    const fs::path info = bundle / "Info.json";
    std::error_code ec;
    // The status is that of the path itself, so a symbolic link is refused, and the size is
    // bounded before the parser reads the file.
    if (!fs::is_regular_file(fs::symlink_status(info, ec)) || fs::file_size(info, ec) > kMaxInfoBytes || ec)
        return std::nullopt;
    std::ifstream in(info, std::ios::binary);
    // With exceptions turned off, malformed text gives a discarded value, which the object test
    // below rejects.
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
    // An early answer that needs only the installed folder. swapProblem tests the rest once there
    // is a new bundle to compare with.
    if (::access(parent.c_str(), W_OK) != 0)
        return UpdateError::cantReplace("Pelmix can't write to " + parent.string() +
                                        ". Download the update from GitHub instead.");
    return bundle;
}

// mkdir fails on an existing path, so extraction starts in an empty folder that only its owner can
// enter. After a failure the folder and its contents stay for the caller to remove.
UpdateResult<fs::path> unpack(const fs::path& archive, const fs::path& folder, const UnpackLimits& limits) {
    if (::mkdir(folder.c_str(), 0700) != 0 || !extract(archive, folder, limits))
        return UpdateError::badArchive();
    const fs::path bundle = folder / "Pelmix.app";
    std::error_code ec;
    // Extraction also succeeds for an archive whose entries were all skipped, so the bundle and
    // its Info.json are looked for here.
    if (!fs::is_directory(fs::symlink_status(bundle, ec)) ||
        !fs::is_regular_file(fs::symlink_status(bundle / "Info.json", ec)))
        return UpdateError::badArchive();
    return bundle;
}

std::optional<UpdateError> verify(const fs::path& bundle, const std::string& publicKeyHex,
                                  const std::string& bundleID) {
    BundleSignature::Modes modes;
    // The modes are collected during the check and applied only when it succeeds. Until then
    // bin/pelmix isn't executable, so startProblem has to run after this.
    auto status = BundleSignature::verify(bundle, publicKeyHex, bundleID, Release::machine(), &modes);
    if (status == BundleSignature::valid)
        status = BundleSignature::applyModes(bundle, modes);
    if (status != BundleSignature::valid)
        return UpdateError::notSigned(status);
    return std::nullopt;
}

// Runs the new program once and compares its answer. Both waits draw on one deadline: with 10
// seconds allowed, a start that takes 2 leaves 8 for the answer.
std::optional<UpdateError> startProblem(const fs::path& bundle, const AppVersion& version, double seconds) {
    // Of what it writes, the start is enough to tell what went wrong.
    constexpr qint64 kReadBytes = 4096;
    constexpr std::size_t kShownCharacters = 300;
    const auto refused = [](const std::string& why) {
        return UpdateError::cantReplace("The new version couldn't start on this computer (" + why +
                                        "), so it wasn't installed.");
    };
    const auto firstLine = [&](const QByteArray& bytes) {
        const std::string text = bytes.left(kReadBytes).toStdString();
        return shortenedName(text.substr(0, text.find('\n')), kShownCharacters);
    };
    QProcess child;
    child.setProgram(QString::fromStdString((bundle / "bin" / "pelmix").string()));
    child.setArguments({QStringLiteral("--version")});
    child.setWorkingDirectory(QStringLiteral("/"));
    child.setStandardInputFile(QProcess::nullDevice());
    // A process group of its own, so what it started goes with it when it does not answer.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto remaining = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    };
    child.start();
    if (!child.waitForStarted(remaining()))
        return refused("it couldn't be run: " + child.errorString().toStdString());
    if (!child.waitForFinished(remaining())) {
        // setpgid made the child the leader of its own group, so the negated id signals the child
        // and whatever it started in that group. A pid of 0 is skipped because kill would then
        // signal this process's own group.
        if (const auto pid = static_cast<pid_t>(child.processId()); pid > 0)
            ::kill(-pid, SIGKILL);
        child.kill();
        // Gives the killed child up to a second to be reaped before its QProcess goes out of
        // scope.
        child.waitForFinished(1000);
        std::ostringstream bound;
        bound << seconds;
        return refused("it didn't answer within " + bound.str() + " seconds");
    }
    // The exit code means something only after a normal exit, so a crash is sorted out first.
    if (child.exitStatus() == QProcess::CrashExit)
        return refused("it crashed");
    if (child.exitCode() != 0) {
        const std::string error = firstLine(child.readAllStandardError());
        return refused("it ended with status " + std::to_string(child.exitCode()) +
                       (error.empty() ? "" : ": " + error));
    }
    const std::string due = "Pelmix " + version.description();
    const std::string answer = firstLine(child.readAllStandardOutput());
    // The whole first line must match, so a program that starts well but reports another version
    // is refused too.
    if (answer != due)
        return refused("it answered \"" + answer + "\" where \"" + due + "\" was due");
    return std::nullopt;
}

FileIdentity FileIdentity::ofThisProcess() {
    FileIdentity who{::geteuid(), {::getegid()}};
    // Called with 0, getgroups only returns the count. If the set changes before the second call,
    // the counts differ and only the effective group is kept.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        if (::getgroups(count, more.data()) == count)
            who.groups.insert(who.groups.end(), more.begin(), more.end());
    }
    return who;
}

namespace {

// The permission bits that apply to `who` (owner, else group, else others), shifted to the owner's place.
unsigned classBits(const struct stat& st, const FileIdentity& who) {
    // Only the first matching class counts, as in the kernel's permission check: an owner without
    // write permission isn't helped by the group's bits. For mode 0775, a group member gets 0070
    // shifted to 0700, while others get 0005 shifted to 0500, which lacks the write bit mayChange
    // asks for.
    if (st.st_uid == who.uid)
        return st.st_mode & 0700;
    if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end())
        return (st.st_mode & 0070) << 3;
    return (st.st_mode & 0007) << 6;
}

// Entries of the folder may be added and removed by `who`. Root passes the permission bits, never a read-only
// file system.
bool mayChange(const fs::path& folder, const struct stat& st, const FileIdentity& who) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0 || (vfs.f_flag & ST_RDONLY))
        return false;
    // 0300 is write and search in the owner's place; adding or removing an entry needs both.
    return who.uid == 0 || (classBits(st, who) & 0300) == 0300;
}

UpdateError cantWrite(const fs::path& folder) {
    return UpdateError::cantReplace("Pelmix can't write to " + folder.string() +
                                    ". Download the update from GitHub instead.");
}

} // namespace

// Tests the conditions for both renames without changing anything and stops at the first that
// fails. The answer describes the moment of the call, so the script still handles a failing move
// itself.
std::optional<UpdateError> swapProblem(const fs::path& newBundle, const fs::path& dest, const FileIdentity& who) {
    const fs::path parent = dest.parent_path();
    const fs::path staging = newBundle.parent_path();
    struct stat parentSt {
    }, destSt{}, stagingSt{}, newSt{};
    if (::stat(parent.c_str(), &parentSt) != 0 || !S_ISDIR(parentSt.st_mode) || !mayChange(parent, parentSt, who))
        return cantWrite(parent);
    // lstat, because a rename would move a symbolic link itself and not the installation it points
    // to.
    if (::lstat(dest.c_str(), &destSt) != 0 || !S_ISDIR(destSt.st_mode))
        return cantWrite(parent);
    // The installation moves to another folder: its ".." entry changes, and a sticky folder lets only the owners
    // move what is in it. A mount point cannot be renamed at all.
    const bool sticky = (parentSt.st_mode & S_ISVTX) != 0;
    // The sticky rule is taken from the installation's parent and applied to the old and the new
    // bundle alike. Root is exempt from it, as is the owner of that parent.
    const auto mayMove = [&](const fs::path& folder, const struct stat& st) {
        return mayChange(folder, st, who) &&
               (!sticky || who.uid == 0 || st.st_uid == who.uid || parentSt.st_uid == who.uid);
    };
    if (destSt.st_dev != parentSt.st_dev || !mayMove(dest, destSt))
        return cantWrite(dest);
    // Staging must share the parent's device: across file systems a move becomes a copy and can
    // stop halfway.
    if (::stat(staging.c_str(), &stagingSt) != 0 || !S_ISDIR(stagingSt.st_mode) ||
        stagingSt.st_dev != parentSt.st_dev || !mayChange(staging, stagingSt, who))
        return cantWrite(staging);
    if (::lstat(newBundle.c_str(), &newSt) != 0 || !S_ISDIR(newSt.st_mode) || !mayMove(newBundle, newSt))
        return cantWrite(newBundle);
    return std::nullopt;
}

// The arguments are positional, so their order must match launchSwap. The folder holding $5 is
// found by cutting its last component and is then removed whole, so staging must hold nothing
// worth keeping: /a/staging/Pelmix-previous.app removes /a/staging.
const std::string& swapScript() {
    // The old installation is moved aside before the new one comes in, because mv -T can't replace
    // a folder that isn't empty; -T also keeps mv from placing the bundle inside an existing
    // folder. After a failed swap the relaunch still runs and starts whatever is at $3, normally
    // the previous version. When the wait gives up, the script exits before that point, since the
    // old process is still running. The relaunch goes to the background, so the shell doesn't wait
    // for the program.
    static const std::string script = R"(n=0
while kill -0 "$1" 2>/dev/null; do
  n=$((n+1))
  if [ "$n" -gt 300 ]; then
    echo "The update wasn't installed: Pelmix didn't quit within 30 seconds" >>"$6"
    rm -rf -- "${5%/*}"; exit 1
  fi
  sleep 0.1
done
rm -rf -- "$5"
keep=
if mv -T -- "$3" "$5"; then
  if mv -T -- "$2" "$3"; then rm -rf -- "$5"
  elif mv -T -- "$5" "$3"; then echo "Couldn't move the update into $3; the previous version was put back" >>"$6"
  else echo "Couldn't move the update into $3 nor the previous version back; the previous version is at $5" >>"$6"; keep=1
  fi
else echo "Couldn't move $3 aside, so the update wasn't installed" >>"$6"
fi
[ -z "$keep" ] && rm -rf -- "${5%/*}"
[ "$4" = 1 ] && "$3/bin/pelmix" </dev/null >/dev/null 2>&1 &
exit 0
)";
    return script;
}

UpdateResult<pid_t> launchSwap(const fs::path& newBundle, const fs::path& dest, pid_t pid, bool relaunch,
                               const fs::path& swapLog) {
    // Parking beside the new bundle keeps both moves between the same two folders, which are the
    // ones swapProblem examines.
    const fs::path parking = newBundle.parent_path() / "Pelmix-previous.app";
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    // After -c and the script, the shell takes the next argument as $0, so "pelmix-update" fills
    // that place and the process id becomes $1. Paths reach the script as arguments and are never
    // parsed as shell text, so spaces and quotes in them do no harm.
    process.setArguments({QStringLiteral("-c"), QString::fromStdString(swapScript()), QStringLiteral("pelmix-update"),
                          QString::number(pid), QString::fromStdString(newBundle.string()),
                          QString::fromStdString(dest.string()), relaunch ? QStringLiteral("1") : QStringLiteral("0"),
                          QString::fromStdString(parking.string()),
                          swapLog.empty() ? QStringLiteral("/dev/null") : QString::fromStdString(swapLog.string())});
    // The script removes and renames folders, so it works from the root and not from inside one of
    // them.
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
