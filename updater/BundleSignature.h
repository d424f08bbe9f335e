// The signed manifest of an install folder: "MANIFEST" lists every other regular file as its SHA-256 in hex, two
// spaces and its path relative to the folder, one line each, sorted by path; "MANIFEST.sig" is the 64-byte Ed25519
// detached signature of "MANIFEST". The release tool writes both; the updater checks them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelmix::BundleSignature {

inline constexpr const char* kManifest = "MANIFEST";
inline constexpr const char* kSignature = "MANIFEST.sig";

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
};

// Valid when the signature checks against the key, every other file is listed exactly once with its hash, nothing
// unlisted is present, nothing but folders and regular files is present, and Info.json carries `bundleID`.
Status verify(const std::filesystem::path& bundle, const std::string& publicKeyHex, const std::string& bundleID);

struct KeyPair {
    std::string publicHex; // 64 hex digits
    std::string secretHex; // 128 hex digits
};
KeyPair generateKeyPair();
// The public half of a secret key; none when the text is not a secret key.
std::optional<std::string> publicKeyOf(const std::string& secretHex);

// Writes MANIFEST and MANIFEST.sig into the folder; an error text when it cannot.
std::optional<std::string> sign(const std::filesystem::path& bundle, const std::string& secretHex);

// The manifest text of a folder as it is now (MANIFEST and MANIFEST.sig at its top left out); none, with the
// reason in `error`, when it holds something other than folders and regular files or cannot be read.
std::optional<std::string> manifestOf(const std::filesystem::path& bundle, std::string* error);

} // namespace pelmix::BundleSignature
