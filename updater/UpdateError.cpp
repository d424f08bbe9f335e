/*
 * Turns an update failure into the sentence for its kind, adding the stored text where the kind
 * carries one.
 */
#include "updater/UpdateError.h"

#include "updater/Release.h"

namespace pelmix {

std::string UpdateError::errorDescription() const {
    switch (kind) {
    case Kind::network:
        return "Couldn't reach GitHub: " + text;
    case Kind::notSigned:
        return "The download isn't signed by Pelmix's developer, so it wasn't installed.";
    case Kind::notNewer:
        return "The download is version " + text + ", which isn't newer than this one.";
    case Kind::cantReplace:
        return text;
    case Kind::unreadableFeed:
        return "GitHub's answer didn't describe a Pelmix release.";
    case Kind::noDownload:
        return "The latest release has no " + Release::assetName() + " to download.";
    case Kind::badArchive:
        return "The download didn't contain Pelmix.app.";
    }
    // Reached only when kind holds no named enumerator. With no default label in the switch,
    // compilers can warn about a newly added kind left unhandled.
    return "The update failed.";
}

} // namespace pelmix
