/*
 * Fetches https addresses through one QNetworkAccessManager and hands each result to a callback
 * from the event loop. A request gets a Transfer, kept in pending_ under its reply, and Qt's
 * signals drive it: take() moves arriving bytes to memory or a file, refuse() aborts with a
 * reason, and finish() removes the entry, chooses the outcome and calls back. Local files and
 * early failures skip the network but answer through a zero timer, so the callback runs after
 * get() or download() has returned. pending_ has no lock: use the client on its event loop's
 * thread.
 */
#include "platform/net/HttpsClient.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <map>
#include <memory>

namespace pelmix {
namespace {

std::string capText(std::uint64_t maxBytes) {
    return "the answer is larger than " + std::to_string(maxBytes) + " bytes";
}

// Transport and protocol failures, as opposed to an HTTP answer with an error status.
bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers its errors by group: below 200 the connection and proxy, 200 to 299 the content,
    // 300 to 399 the protocol, from 400 the server. A 404 arrives as error 203, so it counts as an
    // answer and keeps its status and body.
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}

class QtHttpsClient final : public HttpsClient {
public:
    explicit QtHttpsClient(HttpsOptions options) : options_(std::move(options)) {
        ssl_ = QSslConfiguration::defaultConfiguration();
        if (!options_.caFile.empty())
            ssl_.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(options_.caFile)));
    }

    ~QtHttpsClient() override {
        // Disconnecting comes first because abort() emits finished at once: finish() would then
        // erase from pending_ during this loop and call back from a client being destroyed.
        for (auto& [reply, transfer] : pending_) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            delete reply;
        }
    }

    void get(const std::string& url, const HttpsLimits& limits, Done done) override {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        if (address.isLocalFile()) {
            readLocal(address.toLocalFile().toStdString(), limits, std::move(done));
            return;
        }
        start(address, limits, nullptr, std::move(done));
    }

    void download(const std::string& url, const std::filesystem::path& file, const HttpsLimits& limits,
                  Done done) override {
        auto out = std::make_shared<QFile>(QString::fromStdString(file.string()));
        // NewOnly makes the open fail when the file exists. The file is opened before start()
        // checks the address, so a refused address leaves an empty file behind.
        if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            fail(std::move(done), "can't write " + file.string());
            return;
        }
        start(QUrl(QString::fromStdString(url), QUrl::StrictMode), limits, std::move(out), std::move(done));
    }

private:
    // State of one request, owned by its reply's handlers.
    struct Transfer {
        QNetworkReply* reply = nullptr;
        std::shared_ptr<QFile> file; // null: the body is kept in memory
        std::string body;
        std::uint64_t bytes = 0;
        HttpsLimits limits;
        // The first reason stays, and finish() puts it before whatever error Qt reports for the
        // abort.
        std::string refusal; // set when we abort the request ourselves
        Done done;
    };

    void fail(Done done, std::string error) {
        // With manager_ as the timer's context, destroying the client also drops an answer that is
        // still queued.
        QTimer::singleShot(0, &manager_, [done = std::move(done), error = std::move(error)] { done({{}, error}); });
    }

    void readLocal(const std::string& path, const HttpsLimits& limits, Done done) {
        std::ifstream in(path, std::ios::binary);
        std::string body;
        if (in) {
            std::array<char, 65536> buffer{};
            // The last block is usually short: read() then fails but gcount() is above 0, so its
            // bytes are still taken. The cap is checked after each block, so the body exceeds it
            // by at most 65536 bytes before the read is given up.
            while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
                body.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
                if (limits.maxBytes && body.size() > limits.maxBytes)
                    return fail(std::move(done), capText(limits.maxBytes));
            }
        }
        // Only a read that reached the end sets eof; a file that could not be opened never does,
        // so it ends up here too.
        if (!in.eof())
            return fail(std::move(done), "can't read " + path);
        QTimer::singleShot(0, &manager_, [done = std::move(done), body = std::move(body)]() mutable {
            done({HttpsAnswer{std::nullopt, std::move(body)}, {}});
        });
    }

    // Both public methods meet here; a null file means that the body is collected in memory. The
    // scheme is checked here for the first address, and the redirect policy below covers the later
    // ones.
    void start(const QUrl& url, const HttpsLimits& limits, std::shared_ptr<QFile> file, Done done) {
        if (!url.isValid() || url.scheme() != QLatin1String("https"))
            return fail(std::move(done), "only https addresses are fetched");
        QNetworkRequest request(url);
        for (const auto& [name, value] : options_.headers)
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        // Qt takes milliseconds: 30 seconds become 30000. The count restarts whenever data moves,
        // unlike the deadline timer below.
        request.setTransferTimeout(static_cast<int>(options_.transferTimeout * 1000));
        // Redirects are followed only from https to https, and only so many times.
        request.setMaximumRedirectsAllowed(options_.maxRedirects);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setSslConfiguration(ssl_);

        auto owned = std::make_unique<Transfer>();
        Transfer* t = owned.get();
        t->reply = manager_.get(request);
        t->file = std::move(file);
        t->limits = limits;
        t->done = std::move(done);
        // The entry must exist before finished can fire, since finish() ignores a reply it can't
        // find in pending_. The Transfer stays at the same address when its unique_ptr moves, so t
        // remains valid for the handlers.
        pending_.emplace(t->reply, std::move(owned));

        // Handlers run only while the reply, and so its transfer, exists.
        QObject::connect(t->reply, &QNetworkReply::readyRead, t->reply, [t] { take(*t); });
        if (limits.deadline > 0) {
            // As a child of the reply, the timer goes with it and can't fire for a transfer that
            // is gone. It runs across redirects, which Qt follows within the same reply.
            auto* timer = new QTimer(t->reply);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, t->reply, [t] {
                refuse(*t, "no answer within " + QString::number(t->limits.deadline).toStdString() + " s");
            });
            timer->start(static_cast<int>(limits.deadline * 1000));
        }
        QObject::connect(t->reply, &QNetworkReply::finished, t->reply, [this, t] { finish(t->reply); });
    }

    static void refuse(Transfer& t, std::string why) {
        if (t.refusal.empty())
            t.refusal = std::move(why);
        // This must stay the last use of t: abort() emits finished before it returns, and finish()
        // then destroys the Transfer. Callers must return straight after refuse() for the same
        // reason.
        t.reply->abort();
    }

    static void take(Transfer& t) {
        // An aborted reply is closed and has nothing to read, and after a refusal further bytes no
        // longer matter.
        if (!t.refusal.empty() || !t.reply->isOpen())
            return;
        const QByteArray chunk = t.reply->readAll();
        t.bytes += static_cast<std::uint64_t>(chunk.size());
        // The cap is checked before the chunk is stored. With a cap of 10, ten bytes pass and an
        // eleventh refuses the request.
        if (t.limits.maxBytes && t.bytes > t.limits.maxBytes)
            return refuse(t, capText(t.limits.maxBytes));
        if (!t.file)
            t.body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        else if (t.file->write(chunk) != chunk.size())
            refuse(t, "can't write " + t.file->fileName().toStdString());
    }

    void finish(QNetworkReply* reply) {
        const auto found = pending_.find(reply);
        // Once the entry is gone, a further finished signal for the same reply stops here, so the
        // callback runs once.
        if (found == pending_.end())
            return;
        const std::unique_ptr<Transfer> t = std::move(found->second);
        pending_.erase(found);
        // Bytes that arrived since the last readyRead are collected before the outcome is chosen;
        // this can still set a refusal, for the cap or a failed write.
        take(*t);
        reply->disconnect();
        // The reply is still emitting its signal here, so it can't be deleted directly.
        reply->deleteLater();
        // QFile buffers writes, so a full disk may show only at the flush. Closing before the
        // callback lets the caller use the finished file at once.
        if (t->file && !t->file->flush() && t->refusal.empty())
            t->refusal = "can't write " + t->file->fileName().toStdString();
        if (t->file)
            t->file->close();
        Outcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The order matters: our own aborts also report OperationCanceledError, so that error
        // means Qt's transfer time-out only when no refusal is set. The redirect errors are
        // transport errors too and are tested first to get their own wording.
        if (!t->refusal.empty())
            outcome.error = t->refusal;
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            outcome.error = "The request timed out.";
        else if (reply->error() == QNetworkReply::InsecureRedirectError)
            outcome.error = "refused a redirect to an address that is not https";
        else if (reply->error() == QNetworkReply::TooManyRedirectsError)
            outcome.error = "too many redirects";
        else if (isTransportError(reply->error()) || !status.isValid())
            outcome.error = reply->errorString().toStdString();
        else
            outcome.answer = HttpsAnswer{status.toInt(), std::move(t->body)};
        t->done(std::move(outcome));
    }

    HttpsOptions options_;
    QSslConfiguration ssl_;
    QNetworkAccessManager manager_;
    // Owns the transfers under way; the handlers hold plain pointers into it.
    std::map<QNetworkReply*, std::unique_ptr<Transfer>> pending_;
};

} // namespace

std::unique_ptr<HttpsClient> makeHttpsClient(HttpsOptions options) {
    return std::make_unique<QtHttpsClient>(std::move(options));
}

} // namespace pelmix
