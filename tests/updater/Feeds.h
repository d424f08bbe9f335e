// Feed answers and settings for the updater's tests.
#pragma once

#include "fakes/TestPaths.h"
#include "updater/Release.h"
#include "updater/Updater.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace pelmix::test {

// A latest-release answer with one archive at `download`.
inline std::string feedAnswer(const std::string& tag, const std::string& download) {
    return nlohmann::json{
        {"tag_name", tag},
        {"body", "Notes"},
        {"html_url", "https://github.com/pelmix/pelmix/releases/tag/" + tag},
        {"assets", nlohmann::json::array({{{"name", Release::assetName()}, {"browser_download_url", download}}})}}
        .dump();
}

// The public half of tests/fixtures/updater/test-release.key. Its secret is in the repository, so no build trusts
// it: tests that install pass it explicitly.
inline constexpr const char* kFixturePublicKey = "3090f85c799f3efec6edc11eea32d1a893eb270e0ff0303440efc575053b8a99";
inline const std::string kFixtureSecretKeyFile = std::string(test::kFixturesDir) + "/updater/test-release.key";

inline UpdateSettings testSettings(std::string webHost = "github.com") {
    UpdateSettings s;
    s.feed = "https://api.github.com/repos/pelmix/pelmix/releases/latest";
    s.webHost = std::move(webHost);
    s.releasesPage = "https://github.com/pelmix/pelmix/releases/latest";
    s.bundleID = "org.pelmix.Pelmix";
    s.publicKey = kFixturePublicKey;
    return s;
}

} // namespace pelmix::test

namespace pelmix {

inline void PrintTo(const Updater::State& state, std::ostream* os) {
    static const char* const names[] = {"idle",        "checking",   "upToDate", "available",
                                        "downloading", "installing", "failed"};
    *os << names[static_cast<int>(state.kind)];
    if (!state.message.empty())
        *os << " \"" << state.message << "\"";
}

} // namespace pelmix
