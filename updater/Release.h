// The newest published release as the release feed describes it, and the decoder of the feed's answer.
#pragma once

#include "updater/AppVersion.h"
#include "updater/UpdateError.h"
#include "updater/UpdateSettings.h"

#include <string>
#include <string_view>

namespace pelmix {

struct Release {
    AppVersion version;
    std::string notes;    // the publisher's lightweight mark-up; empty when the feed gives none
    std::string page;     // the release's web page
    std::string download; // the release archive

    // "Pelmix-Linux-<machine>.zip", machine as uname(2) reports it (x86_64, aarch64), by default this one's.
    static std::string assetName();
    static std::string assetName(const std::string& machine);
    // This machine as uname(2) reports it.
    static std::string machine();
    // Decodes the feed's answer; fails with unreadableFeed or noDownload.
    static UpdateResult<Release> parse(std::string_view answer, const UpdateSettings& settings);

    bool operator==(const Release&) const = default;
};

} // namespace pelmix
