#include "updater/UpdateSettings.h"

#include "pelmix/Deployment.h"

namespace pelmix {

UpdateSettings UpdateSettings::deployment() {
    return {deployment::kReleaseFeed, deployment::kWebHost, deployment::kReleasesPage, deployment::kUpdatePublicKey,
            deployment::kBundleID};
}

} // namespace pelmix
