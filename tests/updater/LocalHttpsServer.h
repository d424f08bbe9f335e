// An HTTPS server on 127.0.0.1 with its own self-signed certificate, serving fixed answers by path and recording
// each request's headers. Runs on the test's Qt event loop.
#pragma once

#include <QObject>
#include <QSslServer>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pelmix::test {

class LocalHttpsServer : public QObject {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool stall = false; // read the request and never answer
    };

    // Writes the certificate and key into `folder`.
    explicit LocalHttpsServer(const std::filesystem::path& folder);

    bool ok() const { return server_.isListening(); }
    std::string url(const std::string& path) const;
    // The server's certificate, for a client that is to trust it.
    std::string caFile() const { return cert_.string(); }
    void answer(const std::string& path, Answer answer) { answers_[path] = std::move(answer); }

    // Header names in lower case, the path under ":path".
    std::vector<std::map<std::string, std::string>> requests;

private:
    void serve(QSslSocket* socket);

    std::filesystem::path cert_;
    QSslServer server_;
    std::map<std::string, Answer> answers_;
};

} // namespace pelmix::test
