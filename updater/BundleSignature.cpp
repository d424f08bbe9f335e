/*
 * Signs an install folder and checks one against its signature. sign() writes the mode list first,
 * then the manifest that hashes it, then the signature over the manifest, so one signature covers
 * contents, paths and modes alike. verify() goes the other way: the signature must hold before a
 * line of the manifest is parsed, then the files from listFiles() are matched with the list, and
 * only then are MODES and Info.json read for their meaning. It changes nothing on disk;
 * applyModes() puts the modes it hands out in place.
 */
#include "updater/BundleSignature.h"

#include "platform/files/Fd.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelmix::BundleSignature {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxManifestBytes = 8u << 20;
constexpr std::size_t kMaxInfoBytes = 64u << 10;

// A regular file (never through a link), at most `limit` bytes.
std::optional<std::string> readRegular(const fs::path& file, std::size_t limit) {
    Fd f(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > limit)
        return std::nullopt;
    std::string out;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
        // The size from fstat() may be out of date by now, so a file that grows while being read
        // is held to the limit too.
        if (out.size() > limit)
            return std::nullopt;
    }
}

// Hashes a regular file in 64 KiB pieces, with no size limit. The hex is lower case, the form
// verify() demands in the manifest.
std::optional<std::string> sha256Hex(const fs::path& file) {
    Fd f(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

// Decodes exactly 2 * N hex digits, in either case; none for a shorter or longer text. The length
// check also refuses text that stops being hex partway, which would leave the rest of the array
// zero.
template <std::size_t N> std::optional<std::array<unsigned char, N>> fromHex(const std::string& hex) {
    std::array<unsigned char, N> out{};
    std::size_t length = 0;
    if (hex.size() != 2 * N || sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != N)
        return std::nullopt;
    return out;
}

// Whether the regular file is executable by its owner, or none when it cannot be looked at.
std::optional<bool> executable(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return (st.st_mode & S_IXUSR) != 0;
}

// The MODES text: "755  path" or "644  path" lines in path order; none when a line is not one.
std::optional<Modes> parseModes(const std::string& text) {
    Modes modes;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
            return std::nullopt;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Five characters of mode and spaces, then at least one of path: "755  bin/app" gives
        // "bin/app" and true.
        if (line.size() < 6 || (line.compare(0, 5, "755  ") != 0 && line.compare(0, 5, "644  ") != 0))
            return std::nullopt;
        const std::string path = line.substr(5);
        // Strictly ascending order also rules out duplicates. The order is by the bytes of the
        // whole path, as std::map keeps it: "a-b" comes before "a/b".
        if (!modes.empty() && !(modes.rbegin()->first < path))
            return std::nullopt;
        modes.emplace(path, line[0] == '7');
    }
    return modes;
}

// Only the two names at the top are exempt: "sub/MANIFEST" is an ordinary file and must be listed.
// MODES is not exempt, so the signature covers it through its hash.
bool isTopLevelSignatureFile(const std::string& relative) {
    return relative == kManifest || relative == kSignature;
}

// A path as the manifest may name it: relative, no empty, "." or ".." component, no line break.
bool isCleanRelative(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\n') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// Every regular file below the folder by relative path, or the status that forbids it.
Status listFiles(const fs::path& bundle, std::map<std::string, fs::path>& files) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(bundle, ec)))
        return notAFolder;
    // The iterator doesn't go into linked folders by default, so such a link turns up as an entry
    // and is refused below.
    for (auto it = fs::recursive_directory_iterator(bundle, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return notARegularFile;
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            return notARegularFile;
        const std::string relative = fs::relative(it->path(), bundle, ec).generic_string();
        // A line break would split the name over two manifest lines, so no list can name such a
        // file.
        if (ec || relative.find('\n') != std::string::npos)
            return unlistedFile;
        if (!isTopLevelSignatureFile(relative))
            files.emplace(relative, it->path());
    }
    // A failed increment() ends the loop as well; ec tells a folder that was walked to the end
    // from one that was not.
    return ec ? notARegularFile : valid;
}

} // namespace

// The map hands the files over in path order, which is the order verify() demands, so the same
// contents give the same text whatever order the disk lists them in.
std::optional<std::string> manifestOf(const fs::path& bundle, std::string* error) {
    std::map<std::string, fs::path> files;
    if (listFiles(bundle, files) != valid) {
        if (error)
            *error = bundle.string() + " holds something other than folders and regular files";
        return std::nullopt;
    }
    std::string manifest;
    for (const auto& [relative, file] : files) {
        const auto hash = sha256Hex(file);
        if (!hash) {
            if (error)
                *error = "can't read " + file.string();
            return std::nullopt;
        }
        manifest += *hash + "  " + relative + "\n";
    }
    return manifest;
}

// Checks run from the outside in and stop at the first failure, so a status says nothing about the
// checks after it. `modesOut` is written only on success.
Status verify(const fs::path& bundle, const std::string& publicKeyHex, const std::string& bundleID,
              const std::string& machine, Modes* modesOut) {
    if (sodium_init() < 0)
        return badSignature;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(bundle, ec)))
        return notAFolder;
    const auto signature = readRegular(bundle / kSignature, crypto_sign_BYTES);
    const auto manifest = readRegular(bundle / kManifest, kMaxManifestBytes);
    if (!signature || !manifest || signature->size() != crypto_sign_BYTES)
        return noSignature;
    const auto key = fromHex<crypto_sign_PUBLICKEYBYTES>(publicKeyHex);
    if (!key)
        return badKey;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(manifest->data()), manifest->size(),
                                    key->data()) != 0)
        return badSignature;

    // The signed list: "<64 hex>  <path>\n" lines in strictly ascending path order.
    std::map<std::string, std::string> listed;
    std::size_t start = 0;
    while (start < manifest->size()) {
        const auto end = manifest->find('\n', start);
        if (end == std::string::npos)
            return badManifest;
        const std::string line = manifest->substr(start, end - start);
        start = end + 1;
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0)
            return badManifest;
        const std::string hash = line.substr(0, 64);
        const std::string path = line.substr(66);
        // Hashes are compared as text later, so upper-case digits, which could not match, make the
        // manifest bad. Ascending order keeps a path from being listed twice.
        if (hash.find_first_not_of("0123456789abcdef") != std::string::npos || !isCleanRelative(path) ||
            isTopLevelSignatureFile(path) || (!listed.empty() && !(listed.rbegin()->first < path)))
            return badManifest;
        listed.emplace(path, hash);
    }

    std::map<std::string, fs::path> present;
    if (const Status status = listFiles(bundle, present); status != valid)
        return status;
    for (const auto& [relative, file] : present) {
        const auto entry = listed.find(relative);
        if (entry == listed.end())
            return unlistedFile;
        // A file that can't be read gives no hash, which is unequal to the listed one and so
        // counts as changed.
        if (sha256Hex(file) != entry->second)
            return changedFile;
    }
    // Every present file was found in the list, so a smaller count means that something listed
    // isn't there.
    if (present.size() != listed.size())
        return missingFile;

    // MODES names exactly the other listed files.
    if (!listed.count(kModes))
        return badManifest;
    // An unreadable MODES becomes a lone line break, whose empty line parseModes() refuses; an
    // empty text would pass as an empty list.
    const auto modes = parseModes(readRegular(bundle / kModes, kMaxManifestBytes).value_or("\n"));
    // The + 1 is MODES itself, which it must not name. With matching counts, unique keys and each
    // key listed, no file can be left out: 5 listed files need 4 modes.
    if (!modes || modes->size() + 1 != listed.size() || modes->count(kModes) ||
        !std::all_of(modes->begin(), modes->end(), [&](const auto& m) { return listed.count(m.first) == 1; }))
        return badManifest;

    const auto info = readRegular(bundle / "Info.json", kMaxInfoBytes);
    // Without exceptions a broken text gives a discarded value, which is no object, so a missing
    // or broken Info.json ends as wrongIdentifier.
    const auto json = nlohmann::json::parse(info.value_or(""), nullptr, false);
    if (!json.is_object() || !json.contains("CFBundleIdentifier") || json["CFBundleIdentifier"] != bundleID)
        return wrongIdentifier;
    if (!json.contains("machine") || json["machine"] != machine)
        return wrongMachine;
    if (modesOut)
        *modesOut = *modes;
    return valid;
}

Status applyModes(const fs::path& bundle, const Modes& modes) {
    for (const auto& [relative, isExecutable] : modes) {
        const fs::path file = bundle / relative;
        Fd f(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const mode_t mode = isExecutable ? 0755 : 0644;
        struct stat st {};
        // A file system may accept fchmod() without keeping the mode. 07777 takes in the
        // set-user-ID, set-group-ID and sticky bits, so a leftover one counts as different.
        if (f.fd < 0 || ::fchmod(f.fd, mode) != 0 || ::fstat(f.fd, &st) != 0 || (st.st_mode & 07777) != mode)
            return wrongMode;
    }
    return valid;
}

KeyPair generateKeyPair() {
    if (sodium_init() < 0)
        return {};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    KeyPair pair;
    pair.publicHex.resize(pk.size() * 2 + 1);
    pair.secretHex.resize(sk.size() * 2 + 1);
    sodium_bin2hex(pair.publicHex.data(), pair.publicHex.size(), pk.data(), pk.size());
    sodium_bin2hex(pair.secretHex.data(), pair.secretHex.size(), sk.data(), sk.size());
    pair.publicHex.pop_back();
    pair.secretHex.pop_back();
    sodium_memzero(sk.data(), sk.size());
    return pair;
}

std::optional<std::string> publicKeyOf(const std::string& secretHex) {
    if (sodium_init() < 0)
        return std::nullopt;
    auto sk = fromHex<crypto_sign_SECRETKEYBYTES>(secretHex);
    if (!sk)
        return std::nullopt;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    // In libsodium's layout the 64-byte Ed25519 secret key carries the public key in its second
    // half, so this reads it out rather than computing it.
    crypto_sign_ed25519_sk_to_pk(pk.data(), sk->data());
    sodium_memzero(sk->data(), sk->size());
    std::string hex(pk.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), pk.data(), pk.size());
    hex.pop_back();
    return hex;
}

// Returns none on success and the reason otherwise, the reverse of the other optionals here.
// Signing a folder again replaces the three files.
std::optional<std::string> sign(const fs::path& bundle, const std::string& secretHex) {
    if (sodium_init() < 0)
        return "libsodium could not start";
    auto sk = fromHex<crypto_sign_SECRETKEYBYTES>(secretHex);
    if (!sk)
        return "not a secret key";
    std::string error;
    {
        std::map<std::string, fs::path> files;
        if (listFiles(bundle, files) != valid)
            return bundle.string() + " holds something other than folders and regular files";
        // MODES from an earlier signing must not name itself; verify() refuses a list that does.
        files.erase(kModes);
        std::string modes;
        for (const auto& [relative, file] : files) {
            const auto isExecutable = executable(file);
            if (!isExecutable)
                return "can't read " + file.string();
            modes += (*isExecutable ? "755  " : "644  ") + relative + "\n";
        }
        const fs::path file = bundle / kModes;
        Fd f(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (f.fd < 0 || ::write(f.fd, modes.data(), modes.size()) != static_cast<ssize_t>(modes.size()))
            return "can't write " + file.string();
    }
    // Comes after MODES is written, since its hash must be in the signed text.
    const auto manifest = manifestOf(bundle, &error);
    if (!manifest)
        return error;
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(manifest->data()),
                         manifest->size(), sk->data());
    sodium_memzero(sk->data(), sk->size());
    for (const auto& [name, bytes] :
         {std::pair{kManifest, std::string_view(*manifest)},
          std::pair{kSignature, std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size())}}) {
        const fs::path file = bundle / name;
        Fd f(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (f.fd < 0 || ::write(f.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return "can't write " + file.string();
    }
    return std::nullopt;
}

} // namespace pelmix::BundleSignature
