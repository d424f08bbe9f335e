// The signed manifest of an install folder: "MANIFEST" lists every other regular file as its SHA-256 in hex, two
// spaces and its path relative to the folder, one line each, sorted by path; "MANIFEST.sig" is the 64-byte Ed25519
// detached signature of "MANIFEST". "MODES", itself listed in the manifest, gives every other listed file's mode
// the same way ("755" executable, "644" not, two spaces, the path), and Info.json names the machine the folder
// was built for ("machine", as uname(2) reports it). The release tool writes them; the updater checks them. A
// manifest reader of the older format reads this one too: MODES is one more listed file to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pelmix::BundleSignature {

inline constexpr const char* kManifest = "MANIFEST";
inline constexpr const char* kSignature = "MANIFEST.sig";
inline constexpr const char* kModes = "MODES";

// Each listed file's path and whether it is executable.
using Modes = std::map<std::string, bool>;

// What verify() found wrong; the status of the notSigned update error.
enum Status : std::int32_t {
    valid = 0,
    notAFolder = 1,
    noSignature = 2,
    badKey = 3,
    badSignature = 4,
    badManifest = 5,
    unlistedFile = 6,
    missingFile = 7,
    changedFile = 8,
    notARegularFile = 9, // a link, device, FIFO or socket anywhere in the folder
    wrongIdentifier = 10,
    wrongMachine = 11, // Info.json names no machine, or another
    wrongMode = 12,    // a file's mode could not be set to the listed one
};

// Valid when the signature checks against the key, every other file is listed exactly once with its hash, nothing
// unlisted is present, nothing but folders and regular files is present, MODES gives each listed file's mode, and
// Info.json carries `bundleID` and `machine`. The verified modes go to `modes`.
Status verify(const std::filesystem::path& bundle, const std::string& publicKeyHex, const std::string& bundleID,
              const std::string& machine, Modes* modes = nullptr);
// Sets each file's mode from verified `modes` (0755 or 0644), then reads each back: wrongMode when one differs.
Status applyModes(const std::filesystem::path& bundle, const Modes& modes);

struct KeyPair {
    std::string publicHex; // 64 hex digits
    std::string secretHex; // 128 hex digits
};
KeyPair generateKeyPair();
// The public half of a secret key; none when the text is not a secret key.
std::optional<std::string> publicKeyOf(const std::string& secretHex);

// Writes MODES (from the files' modes as they are), MANIFEST and MANIFEST.sig into the folder; an error text when
// it cannot.
std::optional<std::string> sign(const std::filesystem::path& bundle, const std::string& secretHex);

// The manifest text of a folder as it is now (MANIFEST and MANIFEST.sig at its top left out); none, with the
// reason in `error`, when it holds something other than folders and regular files or cannot be read.
std::optional<std::string> manifestOf(const std::filesystem::path& bundle, std::string* error);

} // namespace pelmix::BundleSignature
