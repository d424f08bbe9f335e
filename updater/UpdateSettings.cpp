/*
 * Supplies the compiled-in update settings, blanking the signing key when its bytes equal those of
 * the public test key.
 */
#include "updater/UpdateSettings.h"

#include "pelmix/Deployment.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>

namespace pelmix {
namespace {

std::optional<std::array<unsigned char, 32>> keyBytes(const std::string& hex) {
    std::array<unsigned char, 32> out{};
    std::size_t length = 0;
    // Exactly 64 digits must decode to 32 bytes; the length is checked again because decoding may
    // stop early.
    if (hex.size() != 2 * out.size() ||
        sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != out.size())
        return std::nullopt;
    return out;
}

} // namespace

bool UpdateSettings::secretIsPublic(const std::string& publicKeyHex) {
    // A key that can't be decoded matches nothing, so the result is false.
    const auto key = keyBytes(publicKeyHex);
    const auto known = keyBytes(deployment::kPublicTestKey);
    return key && known && *key == *known;
}

UpdateSettings UpdateSettings::deployment() {
    const std::string key = secretIsPublic(deployment::kUpdatePublicKey) ? "" : deployment::kUpdatePublicKey;
    return {deployment::kReleaseFeed, deployment::kWebHost, deployment::kReleasesPage, key, deployment::kBundleID};
}

} // namespace pelmix
