/*
 * Turns a feed's JSON answer into a Release, or into the error that stops it. decode() copies the
 * needed fields out and throws on a wrong shape, and parse() turns such a throw into
 * unreadableFeed(); from there on the checks return errors directly. Addresses count only when
 * httpsOnHost() accepts them: a refused download address is an error, a refused page address is
 * replaced from the settings.
 */
#include "updater/Release.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <sys/utsname.h>

namespace pelmix {
namespace {

using nlohmann::json;

// A required text, or an optional one where null and absence mean none. Throws on a wrong type.
const std::string* text(const json& object, const char* key, bool required) {
    const auto it = object.find(key);
    if (it == object.end() || (!required && it->is_null())) {
        if (required)
            throw std::invalid_argument(key);
        return nullptr;
    }
    // A required null gets this far and throws as a wrong type.
    if (!it->is_string())
        throw std::invalid_argument(key);
    // Points into the parsed JSON, so the caller has to copy it while that lives.
    return it->get_ptr<const std::string*>();
}

bool flag(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        throw std::invalid_argument(key);
    return it->get<bool>();
}

// An absolute https address on exactly the given host.
bool httpsOnHost(const std::string& address, const std::string& host) {
    if (address.rfind("https://", 0) != 0)
        return false;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        url.host(QUrl::FullyEncoded).toStdString() != host)
        return false;
    // QUrl lowercases hosts; the host as written must be exactly the web host too.
    std::string_view authority = std::string_view(address).substr(8);
    // From "user@host:443/x" this leaves "user@host:443", and the next two steps leave "host". An
    // IPv6 address in brackets keeps its colons, since the last one may belong to the address.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.front() != '[')
        authority = authority.substr(0, colon);
    return authority == host;
}

struct Asset {
    std::string name;
    std::string url;
};

struct FeedRelease {
    std::string tag;
    std::string body;
    std::string page;
    bool draft = false;
    bool prerelease = false;
    std::vector<Asset> assets;
};

FeedRelease decode(std::string_view answer) {
    const json root = json::parse(answer);
    if (!root.is_object())
        throw std::invalid_argument("not an object");
    FeedRelease out;
    // A required text is never null: text() throws instead, so it can be dereferenced unchecked.
    out.tag = *text(root, "tag_name", true);
    if (const auto* body = text(root, "body", false))
        out.body = *body;
    out.page = *text(root, "html_url", true);
    out.draft = flag(root, "draft");
    out.prerelease = flag(root, "prerelease");
    const auto assets = root.find("assets");
    // The list must be there but may be empty, which parse() later reports as noDownload().
    if (assets == root.end() || !assets->is_array())
        throw std::invalid_argument("assets");
    for (const json& asset : *assets) {
        if (!asset.is_object())
            throw std::invalid_argument("asset");
        out.assets.push_back({*text(asset, "name", true), *text(asset, "browser_download_url", true)});
    }
    return out;
}

} // namespace

// The struct starts zeroed, so a failed uname() gives an empty text.
std::string Release::machine() {
    utsname names{};
    ::uname(&names);
    return names.machine;
}

// The match in parse() is exact, so a machine reporting "x86_64" takes only the archive ending in
// "-x86_64.zip".
std::string Release::assetName(const std::string& machine) {
    return "Pelmix-Linux-" + machine + ".zip";
}

std::string Release::assetName() {
    return assetName(machine());
}

UpdateResult<Release> Release::parse(std::string_view answer, const UpdateSettings& settings) {
    FeedRelease feed;
    try {
        feed = decode(answer);
    } catch (const std::exception&) {
        return UpdateError::unreadableFeed();
    }
    if (feed.draft || feed.prerelease)
        return UpdateError::unreadableFeed();
    // The tag goes through the version rules, where "v1.2-beta" is 1.2, so whether it is a
    // prerelease comes from the flag above and not from the tag.
    auto version = AppVersion::parse(feed.tag);
    if (!version)
        return UpdateError::unreadableFeed();
    // Only the first asset of the archive's name counts, even when it is unusable.
    const std::string name = assetName();
    const auto asset =
        std::find_if(feed.assets.begin(), feed.assets.end(), [&](const Asset& a) { return a.name == name; });
    if (asset == feed.assets.end() || !httpsOnHost(asset->url, settings.webHost))
        return UpdateError::noDownload();
    const std::string page = httpsOnHost(feed.page, settings.webHost) ? feed.page : settings.releasesPage;
    return Release{std::move(*version), std::move(feed.body), page, asset->url};
}

} // namespace pelmix
