/*
 * Runs the updater with its HTTPS client against a server on this machine, from the feed check
 * through download, signing and unpacking to the release tool's own check. A test first tells the
 * server what to answer at a path, then starts the updater or the tool and spins the Qt event loop
 * until the outcome shows in a state, a callback or the end of a process. The server answers on
 * that same loop, so a blocking wait would starve it. The tables of failures compare whole
 * messages and so depend on the exact wording.
 */
#include "fakes/TestPaths.h"
#include "updater/BundleSignature.h"
#include "updater/Updater.h"

#include "Feeds.h"
#include "LocalHttpsServer.h"
#include "TestArchives.h"
#include "fakes/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace pelmix {
namespace {

namespace fs = std::filesystem;
using Kind = Updater::State::Kind;
using Answer = test::LocalHttpsServer::Answer;

// Runs the event loop until the condition holds, for at most 20 s.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is looked at before events run, so one that already holds returns at once. A
    // pass handles pending events without waiting for new ones, and 20 ms caps it, so a steady
    // stream of events cannot keep the loop from looking at the condition and the clock.
    while (!condition() && elapsed.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last pass before the limit still counts. It can
    // thus run again after it was true and must give the same answer.
    return condition();
}

// The order of the members matters: the server is built from the path of temp, and the updater
// works on the scheduler, background and defaults held here, so it stands last and is destroyed
// first.
struct HttpsRig {
    test::TempDir temp;
    test::LocalHttpsServer server{temp.path()};
    std::unique_ptr<Scheduler> scheduler = makeMainScheduler();
    std::unique_ptr<Background> background = makeBackground();
    MemoryDefaults defaults;
    // The public half goes into the updater's settings; a test signs its bundle with the secret
    // half, so the two must come from the same rig.
    BundleSignature::KeyPair key = BundleSignature::generateKeyPair();
    std::unique_ptr<Updater> updater;

    // An updater of version 1.2 that trusts only this server's certificate, or none when `trusted` is false.
    explicit HttpsRig(UpdaterLimits limits = {}, double transferTimeout = 30, bool trusted = true) {
        HttpsOptions https = Updater::httpsOptions(trusted ? server.caFile() : std::string());
        https.transferTimeout = transferTimeout;
        Updater::Options options;
        options.current = AppVersion::parse("1.2");
        options.settings = test::testSettings("127.0.0.1");
        options.settings->feed = server.url("/repos/pelmix/pelmix/releases/latest");
        options.settings->publicKey = key.publicHex;
        options.limits = limits;
        // The test of failed downloads looks in this folder for leftovers.
        options.tempDir = temp / "tmp";
        // Quitting does nothing, so the updater cannot end the test process.
        options.quit = [] {};
        updater = std::make_unique<Updater>(Updater::Services{.scheduler = *scheduler,
                                                              .background = *background,
                                                              .defaults = defaults,
                                                              .client = makeHttpsClient(https)},
                                            options);
    }

    // This path must stay the one given as the feed in the constructor, or the updater asks for an
    // address that has no answer.
    void serveFeed(Answer answer) { server.answer("/repos/pelmix/pelmix/releases/latest", std::move(answer)); }
    Answer release(const std::string& tag) { return {200, test::feedAnswer(tag, server.url("/download/a.zip"))}; }
    // Relies on check() entering the checking state before it returns; otherwise the wait would
    // end at once with the old state. After a timeout it returns the checking state, so the
    // caller's comparison fails too.
    Updater::State checkAsked() {
        updater->check(true);
        EXPECT_TRUE(waitFor([&] { return updater->state().kind != Kind::checking; }));
        return updater->state();
    }
};

TEST(UpdaterHttps, ChecksTheFeedWithTheUpdatersHeaders) {
    HttpsRig rig;
    ASSERT_TRUE(rig.server.ok());
    rig.serveFeed(rig.release("v2.0"));
    EXPECT_EQ(rig.checkAsked(), (Updater::State{Kind::available, {}}));
    ASSERT_TRUE(rig.updater->available());
    EXPECT_EQ(rig.updater->available()->download, rig.server.url("/download/a.zip"));
    // Asserted, because the lines below index the list.
    ASSERT_EQ(rig.server.requests.size(), 1u);
    EXPECT_EQ(rig.server.requests[0]["user-agent"], "Pelmix-Updater");
    EXPECT_EQ(rig.server.requests[0]["accept"], "application/vnd.github+json");
    EXPECT_EQ(rig.server.requests[0].count("cookie"), 0u);
}

TEST(UpdaterHttps, AnswersOfTheFeed) {
    struct Case {
        const char* name;
        // Takes the rig because redirects and download links need the address of the server that
        // is running for the case.
        std::function<void(HttpsRig&)> serve;
        Updater::State state;
        UpdaterLimits limits = {};
        // The two stalled cases tell the time limits apart. With 0.3 s here the transfer times
        // out; with 30 s here and a feedDeadline of 0.2 s the overall deadline comes first and is
        // named in the message.
        double transferTimeout = 30;
    };
    const std::string prefix = "Couldn't reach GitHub: ";
    const std::vector<Case> cases = {
        {"the same version", [](HttpsRig& r) { r.serveFeed(r.release("1.2.0")); }, {Kind::upToDate, {}}},
        {"no release yet",
         [](HttpsRig& r) {
             // For the feed a 404 means that nothing has been released, so it gets words of its
             // own instead of the status number that 500 and 403 show.
             r.serveFeed({404, "{}"});
         },
         Updater::State::failed(prefix + "no release published yet")},
        {"a server error",
         [](HttpsRig& r) {
             r.serveFeed({500, "oops"});
         },
         Updater::State::failed(prefix + "GitHub answered 500")},
        {"rate limited",
         [](HttpsRig& r) {
             r.serveFeed({403, "{}"});
         },
         Updater::State::failed(prefix + "GitHub answered 403")},
        {"a redirect within https",
         [](HttpsRig& r) {
             r.serveFeed({302, "", {{"Location", r.server.url("/moved")}}});
             r.server.answer("/moved", r.release("2.0"));
         },
         {Kind::available, {}}},
        {"a redirect to http",
         [](HttpsRig& r) {
             // The expected message is the refusal itself; trying to connect would fail with
             // another text.
             r.serveFeed({302, "", {{"Location", "http://127.0.0.1:9/feed"}}});
         },
         Updater::State::failed(prefix + "refused a redirect to an address that is not https")},
        {"more redirects than allowed",
         [](HttpsRig& r) {
             r.serveFeed({302, "", {{"Location", r.server.url("/hop1")}}});
             // The feed leads to /hop1 and the loop adds /hop1 to /hop9, ten redirects in all. The
             // last one points to /hop10, which has no answer, so the client has to give up before
             // it gets there.
             for (int i = 1; i < 10; ++i)
                 r.server.answer("/hop" + std::to_string(i),
                                 {302, "", {{"Location", r.server.url("/hop" + std::to_string(i + 1))}}});
         },
         Updater::State::failed(prefix + "too many redirects")},
        {"an answer over the size cap",
         [](HttpsRig& r) {
             Answer a = r.release("2.0");
             // The 4000 spaces alone exceed the cap of 2000 bytes, and blanks after a JSON value
             // leave it valid, so nothing but the size can fail this answer.
             a.body += std::string(4000, ' ');
             r.serveFeed(a);
         },
         Updater::State::failed(prefix + "the answer is larger than 2000 bytes"),
         {.feedBytes = 2000}},
        {"a server that stops answering",
         [](HttpsRig& r) { r.serveFeed({.stall = true}); },
         Updater::State::failed(prefix + "The request timed out."),
         {},
         0.3},
        {"an overall deadline",
         [](HttpsRig& r) { r.serveFeed({.stall = true}); },
         Updater::State::failed(prefix + "no answer within 0.2 s"),
         {.feedDeadline = 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsRig rig(c.limits, c.transferTimeout);
        c.serve(rig);
        EXPECT_EQ(rig.checkAsked(), c.state);
    }
}

TEST(UpdaterHttps, AServerTheClientDoesNotTrustIsNotAsked) {
    HttpsRig rig({}, 30, false);
    rig.serveFeed(rig.release("2.0"));
    const auto state = rig.checkAsked();
    EXPECT_EQ(state.kind, Kind::failed);
    // Searching backwards from position 0 finds the prefix only at the very start. The reason
    // after it is left open and printed when the check fails.
    EXPECT_EQ(state.message.rfind("Couldn't reach GitHub: ", 0), 0u) << state.message;
    // The connection broke off before a request was sent, so the server has recorded none.
    EXPECT_TRUE(rig.server.requests.empty());
}

TEST(UpdaterHttps, DownloadsFollowsRedirectsVerifiesAndUnpacks) {
    HttpsRig rig;
    test::TempDir source;
    const fs::path app = test::makeInstallFolder(source.path(), "2.0");
    // Signing comes after the folder is complete and before it is zipped, so that the archive
    // carries the signature. No value means success.
    ASSERT_EQ(BundleSignature::sign(app, rig.key.secretHex), std::nullopt);
    rig.server.answer("/download/a.zip", {302, "", {{"Location", rig.server.url("/objects/a.zip")}}});
    rig.server.answer("/objects/a.zip", {200, test::zipBytes(test::entriesOf(app, "Pelmix.app"))});

    // Stays empty until the callback runs inside the wait below, which tells "not finished" from
    // "finished with an error".
    std::optional<UpdateResult<fs::path>> prepared;
    fs::create_directories(rig.temp / "apps");
    rig.updater->prepare(Release{*AppVersion::parse("2.0"), "", "", rig.server.url("/download/a.zip")},
                         rig.temp / "apps",
                         [&](UpdateResult<fs::path> bundle, Updater::Staging) { prepared = bundle; });
    ASSERT_TRUE(waitFor([&] { return prepared.has_value(); }));
    ASSERT_TRUE(prepared->ok()) << prepared->error().errorDescription();
    EXPECT_EQ(prepared->value().filename(), "Pelmix.app");
    // The bundle lies in a folder of its own inside apps, as apps/<folder>/Pelmix.app, hence two
    // steps up.
    EXPECT_EQ(prepared->value().parent_path().parent_path(), rig.temp / "apps");
    // The folder around the bundle is open to its owner alone (0700).
    EXPECT_EQ(fs::status(prepared->value().parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(UpdateInstaller::version(prepared->value()), AppVersion::parse("2.0"));
    EXPECT_EQ(rig.server.requests.at(0)["user-agent"], "Pelmix-Updater");
}

TEST(UpdaterHttps, AFailedDownloadRemovesItsInstallFolder) {
    struct Case {
        const char* name;
        Answer answer;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not found", {404, "Not Found"}, "Couldn't reach GitHub: download answered 404"},
        {"over the size cap",
         {200, std::string(5000, 'x')},
         "Couldn't reach GitHub: the answer is larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cap holds for both cases: the 9 bytes of "Not Found" stay below 4096 and fail by
        // their status, the 5000 bytes fail by their size.
        HttpsRig rig({.downloadBytes = 4096});
        const fs::path installed = test::makeInstallFolder(rig.temp / "apps", "1.2");
        rig.server.answer("/download/a.zip", c.answer);
        rig.updater->install(Release{*AppVersion::parse("2.0"), "", "", rig.server.url("/download/a.zip")}, installed);
        ASSERT_TRUE(waitFor([&] { return rig.updater->state().kind == Kind::failed; }));
        EXPECT_EQ(rig.updater->state().message, c.message);
        EXPECT_TRUE(fs::is_empty(rig.temp / "tmp"));
        // The one entry left is the installed Pelmix.app, so the folder made beside it for the
        // update is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(rig.temp / "apps"), fs::directory_iterator{}), 1);
    }
}

TEST(UpdaterHttps, TheReleaseToolChecksAFeedLikeTheUpdater) {
    struct Case {
        const char* name;
        std::function<Answer(HttpsRig&)> answer;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"newer", [](HttpsRig& r) { return r.release("v2.1"); }, R"({"state":"available","version":"2.1"})"},
        {"the same", [](HttpsRig& r) { return r.release("1.2.0"); }, R"({"state":"upToDate"})"},
        {"no release yet",
         [](HttpsRig&) {
             return Answer{404, "{}"};
         },
         R"({"error":"Couldn't reach GitHub: no release published yet","state":"failed"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsRig rig;
        // Just the rig's server is used here; the tool does the checking in its own process.
        rig.serveFeed(c.answer(rig));
        QProcess tool;
        tool.start(test::kReleaseTool,
                   {"check", QString::fromStdString(rig.server.url("/repos/pelmix/pelmix/releases/latest")),
                    "--current", "1.2", "--web-host", "127.0.0.1", "--ca",
                    QString::fromStdString(rig.server.caFile())});
        // The server answers on this thread's event loop while the tool waits for it.
        ASSERT_TRUE(waitFor([&] { return tool.state() == QProcess::NotRunning; }));
        // The output must be exactly one line of JSON. A tool that failed to start also counts as
        // not running and is caught here by its empty output.
        EXPECT_EQ(tool.readAllStandardOutput().toStdString(), c.line + "\n")
            << tool.readAllStandardError().toStdString();
    }
}

} // namespace
} // namespace pelmix
