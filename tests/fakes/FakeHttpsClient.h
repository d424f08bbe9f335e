// An HTTPS client that records each request and answers only when the test says so.
#pragma once

#include "platform/net/HttpsClient.h"

#include <string>
#include <vector>

namespace pelmix::test {

class FakeHttpsClient final : public HttpsClient {
public:
    struct Request {
        std::string url;
        std::filesystem::path file; // download() only
        HttpsLimits limits;
        Done done;
    };

    void get(const std::string& url, const HttpsLimits& limits, Done done) override {
        requests.push_back({url, {}, limits, std::move(done)});
    }
    void download(const std::string& url, const std::filesystem::path& file, const HttpsLimits& limits,
                  Done done) override {
        requests.push_back({url, file, limits, std::move(done)});
    }

    // Answers the oldest unanswered request.
    void answer(int status, std::string body = {}) { next()({HttpsAnswer{status, std::move(body)}, {}}); }
    void failWith(std::string error) { next()({{}, std::move(error)}); }
    std::size_t unanswered() const { return requests.size() - answered_; }

    std::vector<Request> requests;

private:
    Done next() { return std::move(requests.at(answered_++).done); }
    std::size_t answered_ = 0;
};

} // namespace pelmix::test
