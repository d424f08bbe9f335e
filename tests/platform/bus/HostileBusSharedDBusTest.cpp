// The desktop's peers that answer with arguments of the wrong type, against each reader of theirs that the whole
// program's cases cannot reach in the test desktop (KWin, the remote desktop portal, mutter's idle monitor, KDE's
// global shortcuts, the file manager): the reader takes nothing of the answer, acts as if there had been none, and
// reports the first of each kind once. The peers own some of the desktop's own names: one case at a time.
#include "fakes/EventLoop.h"
#include "fakes/FakeWindowSystem.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "platform/bus/BusTypeCheck.h"
#include "platform/desktop/FileManager.h"
#include "platform/input/WaylandIdleSource.h"
#include "platform/keys/PortalKeySynthesizer.h"
#include "platform/media/DesktopMediaKeys.h"
#include "platform/workspace/KWinWindowSystem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

namespace pelmix {
namespace {

using Reports = std::vector<std::string>;

// Matches by substring, so a caller can give just the fixed start of a report: "the answer to
// isActive from :" stops at the colon that begins the sender's unique bus name, which differs from
// run to run.
int count(const Reports& reports, const std::string& part) {
    return int(std::count_if(reports.begin(), reports.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Keeps the event loop turning while it waits. Replies from the bus and QProcess state changes
// arrive through that loop, so a plain sleep here would never see the condition change.
bool runUntil(const std::function<bool()>& condition) {
    return test::runEventLoopUntil(condition, 20);
}

// A peer process that owns `service`: the bus peer with its answers, or the portal stand-in.
class Peer {
public:
    // Only starts the process. The name is not owned yet when the constructor returns, so a case
    // must get true from owns() before it lets a reader talk to the service.
    Peer(const char* program, const QString& service, const QStringList& arguments) : service_(service) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, QStringList{"--name", service} + arguments);
    }
    // The kill leaves the peer no chance to release its name; the bus drops it once the connection
    // closes. Waiting for that keeps a dying peer's name from being seen by whatever runs next.
    ~Peer() {
        process_.kill();
        process_.waitForFinished(10000);
        runUntil([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(service_).value(); });
    }
    // The wait ends on either the name or the process's exit, so a peer that fails at once does
    // not use up the whole time. The last check tells the two apart: a name that is registered
    // while this process has ended belongs to someone else and gives false.
    bool owns() {
        return process_.waitForStarted(30000) && runUntil([&] {
                   return QDBusConnection::sessionBus().interface()->isServiceRegistered(service_).value() ||
                          process_.state() == QProcess::NotRunning;
               }) &&
               process_.state() == QProcess::Running;
    }
    // The members the bus peer was asked for.
    QStringList calls() const {
        // Blocks for at most 10000 ms. The bus peer answers this itself, so it works for cases run
        // with kBusPeer.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(service_, "/org/pelmix/BusPeer", "org.pelmix.BusPeer", "Calls"),
            QDBus::Block, 10000);
        // value(0) of an answer without arguments is an invalid variant, which becomes an empty
        // list rather than a crash.
        return reply.arguments().value(0).toStringList();
    }

private:
    QString service_;
    QProcess process_;
};

// KWin's answers, as KWin 5.27 gives them, with `changed` in place of some.
QStringList kwinAnswers(const std::map<QString, QString>& changed) {
    // The answers are in GVariant text form: "(int32 2,)" is one plain integer, "(<uint32 4>,)"
    // one variant holding an integer. These are the ones the reader accepts, so a case that
    // changes one member tests that member alone. KWin's desktop 2 is read as currentDesktop() ==
    // 1, since KWin counts from one and the reader from zero.
    std::map<QString, QString> answers{{"currentDesktop", "(int32 2,)"}, {"Get", "(<uint32 4>,)"},
                                       {"setCurrentDesktop", "(true,)"}, {"unloadScript", "(true,)"},
                                       {"loadScript", "(int32 1,)"},     {"start", "()"}};
    // Assignment replaces the usual answer, so each member is passed once. {"Get", "(uint32 4,)"}
    // takes the place of "(<uint32 4>,)" and leaves the other five as they were.
    for (const auto& [member, arguments] : changed)
        answers[member] = arguments;
    QStringList out;
    // Two arguments for each member, for example "--reply" and "Get=(uint32 4,)".
    for (const auto& [member, arguments] : answers)
        out << "--reply" << member + "=" + arguments;
    return out;
}

// A fatal failure in SetUp keeps the test body from running, so a missing session bus shows as one
// clear message instead of a timeout in each case.
class HostileBusSharedDBus : public test::QtEventLoopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (scripts/headless-desktop)";
    }
};

// Runs a table of cases. Each starts its own peer, lets one reader meet the bad answer, usually
// twice, and then counts the reports: the second meeting must not add another.
TEST_F(HostileBusSharedDBus, EachReaderTakesNothingOfAnAnswerOfTheWrongTypeAndReportsItOnce) {
    static int serial = 0;
    // The process id keeps test programs that share a bus apart, the serial keeps the cases of one
    // run apart. The letter before the id is needed because no part of a well-known bus name may
    // begin with a digit.
    auto ownName = [] { return QString("org.pelmix.test.Hostile.p%1n%2").arg(::getpid()).arg(++serial); };
    // Time moves here only through advance(). A portal request that ends in a case without that
    // call was therefore ended by the answer, not by running out of time.
    test::ManualScheduler scheduler;
    // The returned object holds a reference to reports, so it must be destroyed first. The cases
    // keep it local to their read function, while reports lives in the loop below.
    auto kwin = [](const QString& service, Reports& reports) {
        return makeKWinWindowSystem(
            std::make_unique<test::FakeWindowSystem>(),
            {.service = service.toStdString(), .problem = [&reports](const std::string& p) { reports.push_back(p); }});
    };
    auto portal = [&](const QString& service, Reports& reports) {
        return makePortalKeySynthesizer({.service = service.toStdString(),
                                         .scheduler = &scheduler,
                                         .report = [&reports](const std::string& p) { reports.push_back(p); }});
    };
    // The desktops' count is not known: the main thread asks again, and drops that answer too.
    auto noCount = [&](const QString& service, Peer&, Reports& reports) {
        auto windows = kwin(service, reports);
        // The current desktop comes through as 1 from the untouched answer "(int32 2,)", which
        // shows that a bad count does not spoil the other values.
        ASSERT_TRUE(runUntil([&] { return windows->currentDesktop() == 1 && !reports.empty(); }));
        // Asked twice on purpose: each call may meet the bad answer again, yet the loop below
        // accepts just one report. Zero stands for a count that is not known.
        EXPECT_EQ(windows->desktopCount(), 0);
        EXPECT_EQ(windows->desktopCount(), 0);
    };
    // A key asks for consent; the request ends with the answer it dropped, and the key is not sent.
    auto requestEnds = [&](const QString& service, Peer&, Reports& reports) {
        PortalKeys keys = portal(service, reports);
        // True here means the tap was taken up, not that a key was sent: consent is still to be
        // asked for, and the bad answer arrives later through the event loop.
        EXPECT_TRUE(keys.keys->tap("n", 0));
        ASSERT_TRUE(runUntil([&] { return count(reports, "wrong type") > 0; }));
        // The scheduler is not advanced, so this state can come only from the dropped Response. A
        // request that runs out of time ends in kPortalUnansweredNeed instead.
        EXPECT_TRUE(runUntil([&] { return keys.trust->need() == kPortalEndedNeed; }));
    };
    struct Case {
        const char* name;
        QString service; // empty: a name of this test's own
        const char* program;
        QStringList arguments;
        std::function<void(const QString& service, Peer& peer, Reports& reports)> read; // twice
        // The text that follows "Dropped a bus message of the wrong type: " in the expected
        // report, up to the colon of the sender's name. Empty when no such report may appear.
        std::string reported;
    };
    const std::vector<Case> cases{
        {"KWin's current desktop a text",
         {},
         test::kBusPeer,
         kwinAnswers({{"currentDesktop", "('one',)"}}),
         [&](const QString& service, Peer&, Reports& reports) {
             auto windows = kwin(service, reports);
             // Waiting for the report first matters: before the answer arrives the desktop is
             // unknown anyway, and the checks below would prove nothing.
             ASSERT_TRUE(runUntil([&] { return !reports.empty(); }));
             EXPECT_EQ(windows->currentDesktop(), std::nullopt);
             EXPECT_EQ(windows->currentDesktop(), std::nullopt);
         },
         "the answer to currentDesktop from :"},
        {"KWin's desktop count no variant",
         {},
         test::kBusPeer,
         kwinAnswers({{"Get", "(uint32 4,)"}}),
         noCount,
         "the answer to Get count from :"},
        {"KWin's desktop count a text",
         {},
         test::kBusPeer,
         kwinAnswers({{"Get", "(<'4'>,)"}}),
         noCount,
         "count in the answer to Get from :"},
        // Of the right type, but more desktops than any KWin makes: not taken, and no wrong type to tell.
        {"KWin's desktop count beyond any KWin's",
         {},
         test::kBusPeer,
         kwinAnswers({{"Get", "(<uint32 4000000000>,)"}}),
         [&](const QString& service, Peer&, Reports& reports) {
             auto windows = kwin(service, reports);
             // No report is expected here, so the wait is for the current desktop. The count
             // 4000000000 fits an unsigned 32-bit integer but not a signed one, where it would
             // turn into -294967296.
             ASSERT_TRUE(runUntil([&] { return windows->currentDesktop() == 1; }));
             EXPECT_EQ(windows->desktopCount(), 0);
         },
         ""},
        {"KWin's script id a text",
         {},
         test::kBusPeer,
         kwinAnswers({{"loadScript", "('1',)"}}),
         [&](const QString& service, Peer& peer, Reports& reports) {
             auto windows = kwin(service, reports);
             // Both conditions are needed. The call shows the script was offered, the report shows
             // its answer was dealt with; only then does the absence of "start" mean anything.
             ASSERT_TRUE(runUntil([&] { return peer.calls().contains("loadScript") && !reports.empty(); }));
             EXPECT_FALSE(peer.calls().contains("start")) << "a script it did not take was run";
         },
         "the answer to loadScript from :"},
        {"KWin's answer to a switch a text",
         {},
         test::kBusPeer,
         kwinAnswers({{"setCurrentDesktop", "('yes',)"}}),
         [&](const QString& service, Peer&, Reports& reports) {
             auto windows = kwin(service, reports);
             ASSERT_TRUE(runUntil([&] { return windows->currentDesktop() == 1; }));
             // Both switches return true because the request went out; the answer is judged
             // afterwards. Two bad answers follow, and still one report.
             EXPECT_TRUE(windows->switchToDesktop(3));
             EXPECT_TRUE(windows->switchToDesktop(3));
             // Not taken as done: the desktop shown is asked again.
             EXPECT_TRUE(runUntil([&] { return !reports.empty() && windows->currentDesktop() == 1; }));
         },
         "the answer to setCurrentDesktop from :"},
        {"the portal's device types no variant",
         {},
         test::kBusPeer,
         {"--reply", "Get=(uint32 1,)"},
         [&](const QString& service, Peer&, Reports& reports) {
             PortalKeys keys = portal(service, reports);
             ASSERT_TRUE(runUntil([&] { return !reports.empty(); }));
             // The need stays at consent, the state before anything is known, rather than turning
             // into a refusal.
             EXPECT_EQ(keys.trust->need(), kPortalConsentNeed) << "an answer it did not take told it nothing";
         },
         "the answer to Get AvailableDeviceTypes from :"},
        {"the portal's device types a text",
         {},
         test::kBusPeer,
         {"--reply", "Get=(<'1'>,)"},
         [&](const QString& service, Peer&, Reports& reports) {
             PortalKeys keys = portal(service, reports);
             ASSERT_TRUE(runUntil([&] { return !reports.empty(); }));
             EXPECT_EQ(keys.trust->need(), kPortalConsentNeed);
         },
         "AvailableDeviceTypes in the answer to Get from :"},
        {"the portal's request a text",
         {},
         test::kBusPeer,
         {"--reply", "Get=(<uint32 7>,)", "--reply", "CreateSession=('request',)"},
         [&](const QString& service, Peer& peer, Reports& reports) {
             // The device types are of the right type in this case, so the reader gets past them
             // and the fault lies in CreateSession alone, which answers with a text where an
             // object path belongs.
             PortalKeys keys = portal(service, reports);
             // The tap waits until the device types have been asked for, so the request follows
             // that step in a fixed order.
             ASSERT_TRUE(runUntil([&] { return peer.calls().contains("Get"); }));
             EXPECT_TRUE(keys.keys->tap("n", 0));
             ASSERT_TRUE(runUntil([&] { return count(reports, "wrong type") > 0; }));
             // Its Response never comes: the step's bound ends it.
             scheduler.advance(PortalOptions().answerSeconds + 1);
             EXPECT_EQ(keys.trust->need(), kPortalUnansweredNeed);
         },
         "the answer to a remote desktop request from :"},
        {"the portal's response code a text",
         {},
         test::kPortalStandIn,
         {"--wrong-type", "response"},
         requestEnds,
         "Response from :"},
        {"the portal's granted devices a text",
         {},
         test::kPortalStandIn,
         {"--wrong-type", "devices"},
         requestEnds,
         "devices in Response from :"},
        {"mutter's idle time a signed number",
         "org.gnome.Mutter.IdleMonitor",
         test::kBusPeer,
         {"--reply", "GetIdletime=(int32 5,)"},
         [&](const QString&, Peer&, Reports& reports) {
             // This reader takes no service name, so the peer has to own mutter's real one. The
             // value 5 would be a believable idle time; only its signed type rules it out.
             auto idle = makeMutterIdleSource([&reports](const std::string& p) { reports.push_back(p); });
             // The two questions are the two meetings with the bad answer. They are checked
             // without running the event loop, so each must have its result when the call returns.
             EXPECT_FALSE(idle->accessGranted());
             EXPECT_EQ(idle->secondsSinceLast(InputEventType::keyPress), std::nullopt);
         },
         "the answer to GetIdletime from :"},
        {"KDE's shortcut component active as a text",
         "org.kde.kglobalaccel",
         test::kBusPeer,
         {"--reply", "isActive=('true',)"},
         [&](const QString&, Peer&, Reports& reports) {
             // One checker serves both questions, because it is what remembers which kinds were
             // told. The text 'true' must not pass for the boolean, so neither group counts as
             // handled by the desktop.
             const BusTypeCheck types([&reports](const std::string& p) { reports.push_back(p); });
             EXPECT_FALSE(desktopHandlesMediaKeys(MediaKeysDesktop::kde, MediaKeyGroup::volume, &types));
             EXPECT_FALSE(desktopHandlesMediaKeys(MediaKeysDesktop::kde, MediaKeyGroup::playback, &types));
         },
         "the answer to isActive from :"},
        {"the file manager's answer with an argument",
         "org.freedesktop.FileManager1",
         test::kBusPeer,
         {"--reply", "ShowItems=(true,)"},
         [&](const QString&, Peer&, Reports& reports) {
             // The folder is opened in its place, by an xdg-open of this case's own that writes what it opened.
             test::TempDir dir;
             // The script appends its first argument, so two openings leave two lines and a
             // missing or an extra one shows.
             const std::string opener = (dir / "xdg-open").string();
             test::writeText(opener, "#!/bin/sh\necho \"$1\" >> '" + (dir / "opened").string() + "'\n");
             ::chmod(opener.c_str(), 0700);
             const QByteArray path = qgetenv("PATH");
             // The folder goes in front, so this xdg-open is found before an installed one, while
             // sh and the other programs are still found behind it.
             qputenv("PATH", QByteArray::fromStdString(dir.path().string()) + ":" + path);
             auto files = makeFileManager([&reports](const std::string& p) { reports.push_back(p); });
             test::writeText(dir / "shown", "");
             // No value means no error: the fallback counts as success although ShowItems answered
             // wrongly.
             EXPECT_EQ(files->reveal(dir / "shown"), std::nullopt);
             EXPECT_EQ(files->reveal(dir / "shown"), std::nullopt);
             // The openers run on their own after reveal() returns, so their output is waited for.
             // The file "shown" is revealed by opening its folder, hence the folder's path twice.
             // The wait also keeps the folder in place until both have written.
             EXPECT_TRUE(runUntil([&] {
                 return std::filesystem::exists(dir / "opened") &&
                        test::readText(dir / "opened") == dir.path().string() + "\n" + dir.path().string() + "\n";
             }));
             // Put back before the folder is deleted, so later cases do not search a path that is
             // gone.
             qputenv("PATH", path);
         },
         "the answer to ShowItems from :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString service = c.service.isEmpty() ? ownName() : c.service;
        // Declared before reports and outside the reader, so the peer is still answering while the
        // reader is in use and is stopped at the end of each round.
        Peer peer(c.program, service, c.arguments);
        ASSERT_TRUE(peer.owns());
        Reports reports;
        // A failed ASSERT inside the function returns from that function only; the checks below
        // still run and add the reports to the output.
        c.read(service, peer, reports);
        // Told once, in one report naming the message, its sender and both types.
        if (c.reported.empty()) {
            EXPECT_EQ(count(reports, "wrong type"), 0) << ::testing::PrintToString(reports);
            continue;
        }
        // A report may still be on its way through the event loop when the reader returns. The
        // exact count is taken only after the first has arrived.
        EXPECT_TRUE(runUntil([&] { return count(reports, c.reported) > 0; }));
        EXPECT_EQ(count(reports, "Dropped a bus message of the wrong type: " + c.reported), 1)
            << ::testing::PrintToString(reports);
    }
}

} // namespace
} // namespace pelmix
