// The steps of installing an update: where the running installation lies and whether it may be replaced,
// unpacking a release archive safely, checking its signature and version, and the swap script that replaces the
// installation once this process has exited.
#pragma once

#include "updater/AppVersion.h"
#include "updater/UpdateError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelmix::UpdateInstaller {

// What an archive may hold before it is refused.
struct UnpackLimits {
    std::size_t maxEntries = 20000;
    std::uint64_t maxBytes = 1ull << 30;        // the sum of all files' sizes once unpacked
    std::uint64_t maxDirectoryBytes = 8u << 20; // the zip's central directory, which is read whole
};

// The install folder this program runs from: the folder above the executable's own bin/.
std::filesystem::path runningBundle();

// The version in the folder's Info.json ("CFBundleShortVersionString"); none when it has no readable one.
std::optional<AppVersion> version(const std::filesystem::path& bundle);

// The installation itself when it is an install folder named "Pelmix.app" whose parent folder we may write.
UpdateResult<std::filesystem::path> destination(const std::filesystem::path& bundle);

// Extracts a zip archive into `folder`, which must not exist yet and is created private (0700). Only folders and
// regular files whose paths stay inside it are allowed (no absolute paths, "..", links, devices or FIFOs), within
// the limits, and only those under "Pelmix.app/" are written, every file non-executable. Gives folder /
// "Pelmix.app" when it holds an Info.json, else badArchive.
UpdateResult<std::filesystem::path> unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                           const UnpackLimits& limits = {});

// The signed manifest of the bundle against the public key and this machine, then each file's mode set from it;
// notSigned with the failed check's status.
std::optional<UpdateError> verify(const std::filesystem::path& bundle, const std::string& publicKeyHex,
                                  const std::string& bundleID);

// Whether the program of the verified `bundle` starts on this machine: its bin/pelmix runs with "--version" (no
// input, output read) and must exit 0 within `seconds`, its first line "Pelmix <version>" for the bundle's
// `version`. A program that has not answered by then is killed with what it started. cantReplace says what it did.
std::optional<UpdateError> startProblem(const std::filesystem::path& bundle, const AppVersion& version, double seconds);

// Whose rights a file operation runs with.
struct FileIdentity {
    uid_t uid = 0;
    std::vector<gid_t> groups; // the effective group first
    static FileIdentity ofThisProcess();
};

// What would stop the swap's renames, checked before this process quits: the installation `dest` moves to the
// parking place beside `newBundle`, then `newBundle` moves to `dest`. Each folder whose entries change must be
// writable and searchable by `who` on a writable file system; each folder that moves to another parent must be
// writable itself (its ".." changes) and, under a sticky parent, owned by `who` (or the parent); all of them must
// be on one file system (a rename never crosses one, and `dest` must not be a mount point). The cantReplace error
// names the folder at fault.
std::optional<UpdateError> swapProblem(const std::filesystem::path& newBundle, const std::filesystem::path& dest,
                                       const FileIdentity& who);

// The swap script: waits for process $1 to exit (every 0.1 s, at most 300 times), parks the installation $3 at
// $5, moves the new one $2 into its place (moving the old one back when that fails), drops the parked one and the
// folder that held both (unless the old installation could not be put back) and, when $4 is "1", starts
// $3/bin/pelmix. A wait that gives up or a swap that fails appends one line to the file $6.
const std::string& swapScript();

// Starts the swap script detached from this process ("/bin/sh -c SCRIPT pelmix-update ARGS..."; paths only as
// arguments) and returns its process id without waiting; cantReplace when it cannot start. `swapLog` empty: a
// failure is written nowhere.
UpdateResult<pid_t> launchSwap(const std::filesystem::path& newBundle, const std::filesystem::path& dest, pid_t pid,
                               bool relaunch, const std::filesystem::path& swapLog = {});

} // namespace pelmix::UpdateInstaller
