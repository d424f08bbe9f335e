// Where updates come from and who signs them: the deployment's settings, or a test's own.
#pragma once

#include <string>

namespace pelmix {

struct UpdateSettings {
    std::string feed;         // the latest-release answer of the code-hosting service (https, or a local file)
    std::string webHost;      // the only host a download or release page is accepted from
    std::string releasesPage; // the fallback page of a release, and where a failed update sends the user
    std::string publicKey;    // Ed25519 key that signs release manifests, 64 hex digits
    std::string bundleID;     // the identifier a release's Info.json must carry

    // The values compiled into this build; a release key whose secret is public is left out.
    static UpdateSettings deployment();
    // Whether `publicKeyHex` is the key whose secret the repository holds, compared as the bytes it spells (hex
    // digits in either case).
    static bool secretIsPublic(const std::string& publicKeyHex);
};

} // namespace pelmix
