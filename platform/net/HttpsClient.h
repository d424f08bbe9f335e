// The updater's HTTPS client: GET requests with fixed headers, a time-out for each wait for more data, a size cap
// and an overall deadline, redirects followed only to https and only a few times. Answers arrive on the main
// thread through the event loop; destroying the client drops every request still under way without an answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmix {

struct HttpsOptions {
    std::vector<std::pair<std::string, std::string>> headers;
    double transferTimeout = 30; // seconds without more data before a request fails
    int maxRedirects = 5;
    // PEM file whose certificates replace the system's trusted ones (a test's own server); empty: the system's.
    std::string caFile;
};

struct HttpsLimits {
    std::uint64_t maxBytes = 0; // 0: no cap
    double deadline = 0;        // seconds for the whole request; 0: none
};

struct HttpsAnswer {
    std::optional<int> status; // none for a local file
    std::string body;          // get() only
};

class HttpsClient {
public:
    // The answer, or the failure's description when there is none (no connection, time-out, refused redirect).
    struct Outcome {
        std::optional<HttpsAnswer> answer;
        std::string error;
    };
    using Done = std::function<void(Outcome)>;

    HttpsClient() = default;
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;
    virtual ~HttpsClient() = default;

    // The body in memory. An https address, or a file: address read from disk.
    virtual void get(const std::string& url, const HttpsLimits& limits, Done done) = 0;
    // The body written to `file` (created new; a partial file is left to the caller on failure).
    virtual void download(const std::string& url, const std::filesystem::path& file, const HttpsLimits& limits,
                          Done done) = 0;
};

// Qt Network without cache, cookies or stored credentials; needs a QCoreApplication.
std::unique_ptr<HttpsClient> makeHttpsClient(HttpsOptions options);

} // namespace pelmix
