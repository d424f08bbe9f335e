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

namespace pelmix::UpdateInstaller {

// What an archive may hold before it is refused.
struct UnpackLimits {
    std::size_t maxEntries = 20000;
    std::uint64_t maxBytes = 1ull << 30; // the sum of all files' sizes once unpacked
};

// The install folder this program runs from: the folder above the executable's own bin/.
std::filesystem::path runningBundle();

// The version in the folder's Info.json ("CFBundleShortVersionString"); none when it has no readable one.
std::optional<AppVersion> version(const std::filesystem::path& bundle);

// The installation itself when it is an install folder named "Pelmix.app" whose parent folder we may write.
UpdateResult<std::filesystem::path> destination(const std::filesystem::path& bundle);

// Extracts a zip archive into `folder`, which must not exist yet and is created private (0700). Only folders and
// regular files whose paths stay inside it are written (no absolute paths, "..", links, devices or FIFOs), within
// the limits. Gives folder / "Pelmix.app" when it holds an Info.json, else badArchive.
UpdateResult<std::filesystem::path> unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                           const UnpackLimits& limits = {});

// The signed manifest of the bundle against the public key; notSigned with the failed check's status.
std::optional<UpdateError> verify(const std::filesystem::path& bundle, const std::string& publicKeyHex,
                                  const std::string& bundleID);

// The swap script: waits for process $1 to exit (every 0.1 s, at most 300 times), parks the installation $3 at
// $5, moves the new one $2 into its place (moving the old one back when that fails), drops the parked one and the
// folder that held both once it is empty and, when $4 is "1", starts $3/bin/pelmix.
const std::string& swapScript();

// Starts the swap script detached from this process ("/bin/sh -c SCRIPT pelmix-update ARGS..."; paths only as
// arguments) and returns its process id without waiting; cantReplace when it cannot start.
UpdateResult<pid_t> launchSwap(const std::filesystem::path& newBundle, const std::filesystem::path& dest, pid_t pid,
                               bool relaunch);

} // namespace pelmix::UpdateInstaller
