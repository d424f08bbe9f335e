/*
 * Makes a short-lived certificate with the openssl command, then listens with TLS on a loopback
 * port and replies from the table of prepared answers. The constructor does all the setup and
 * hands every accepted socket to serve(), which cuts the incoming bytes into requests, records
 * each one and writes the matching answer. All of this happens in signal handlers, so a test has
 * to let the event loop run before it sees a request or a reply.
 */
#include "LocalHttpsServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace pelmix::test {

LocalHttpsServer::LocalHttpsServer(const std::filesystem::path& folder) : cert_(folder / "cert.pem") {
    const std::filesystem::path key = folder / "key.pem";
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   QString::fromStdString(key.string()), "-out", QString::fromStdString(cert_.string()), "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // Returning here skips listen(), so ok() stays false when openssl is missing, fails or takes
    // longer than 30 seconds.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return;
    QFile keyFile(QString::fromStdString(key.string()));
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(cert_.string())).value(0));
    ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    server_.setSslConfiguration(ssl);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so they are taken until
        // nextPendingConnection() returns null.
        while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection()))
            serve(socket);
    });
    // Port 0 lets the system pick a free port, which url() reads back; url() is therefore only
    // useful once listening has succeeded.
    server_.listen(QHostAddress::LocalHost, 0);
}

std::string LocalHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
}

void LocalHttpsServer::serve(QSslSocket* socket) {
    // The handler below shares ownership of this buffer, so a request that arrives in pieces is
    // kept between readyRead signals.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Requests on one connection are answered in turn (the client may keep it open for a redirect).
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
        received->append(socket->readAll());
        for (;;) {
            // Only the blank line ending the head is looked for, so requests are taken to have no
            // body. An incomplete head stays in the buffer.
            const auto end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = received->left(end).split('\n');
            received->remove(0, end + 4);
            std::map<std::string, std::string> request;
            // "GET /feed HTTP/1.1" gives "/feed" as the path; value() yields an empty path for a
            // malformed line.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request[":path"] = first.value(1).toStdString();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const auto colon = lines[i].indexOf(':');
                if (colon > 0)
                    request[lines[i].left(colon).trimmed().toLower().toStdString()] =
                        lines[i].mid(colon + 1).trimmed().toStdString();
            }
            requests.push_back(request);
            const auto found = answers_.find(request[":path"]);
            const Answer answer = found == answers_.end() ? Answer{404, "Not Found"} : found->second;
            // The request is already recorded, so a test can see that it came in while the client
            // waits on an open socket.
            if (answer.stall)
                return;
            // The length tells the client where the body ends, since the connection isn't closed
            // after an answer.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Length: " +
                              QByteArray::number(static_cast<qsizetype>(answer.body.size())) + "\r\n";
            for (const auto& [name, value] : answer.headers)
                head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
            socket->write(head + "\r\n" + QByteArray::fromStdString(answer.body));
        }
    });
}

} // namespace pelmix::test
