// Keys through the remote desktop portal, against the portal stand-in on the session bus: consent is asked only
// when the first key is tapped, the key is sent once given, the session is kept for later keys, and a refusal,
// an unanswered dialog, a closed session or an absent portal each end as the real portal leaves them.
#include "fakes/TestPaths.h"
#include "platform/keys/PortalKeySynthesizer.h"

#include "fakes/EventLoop.h"
#include "fakes/ManualScheduler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelmix {
namespace {

// Keysyms as the X keysym table numbers them.
constexpr int kShiftL = 0xffe1;
constexpr int kControlL = 0xffe3;
constexpr int kRight = 0xff53;
constexpr int kLetterN = 'n';
constexpr int kLetterO = 'o';

QString press(int keysym) {
    return QString("Keysym %1 1").arg(keysym);
}
QString release(int keysym) {
    return QString("Keysym %1 0").arg(keysym);
}

class PortalKeysDBus : public test::QtEventLoopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (scripts/headless-desktop)";
        // A name of this test's own: tests run side by side on one bus.
        static int count = 0;
        service = QString("org.pelmix.test.Portal.p%1n%2").arg(::getpid()).arg(++count);
    }

    // Starts the stand-in with `args` and waits until it owns the name.
    void startPortal(const QStringList& args = {}) {
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start(test::kPortalStandIn, QStringList{"--name", service} + args);
        ASSERT_TRUE(portal.waitForStarted(30000));
        ASSERT_TRUE(runUntil([&] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value() ||
                   portal.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(portal.state(), QProcess::Running) << "the stand-in ended on start";
    }

    PortalKeys& make(double consentSeconds = 120.0) {
        PortalOptions options;
        options.service = service.toStdString();
        options.consentSeconds = consentSeconds;
        options.scheduler = &scheduler;
        options.report = [this](const std::string& line) { reports.push_back(line); };
        portalKeys = makePortalKeySynthesizer(std::move(options));
        return portalKeys;
    }

    // What the stand-in was asked, in order.
    QStringList calls() {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, "/org/pelmix/PortalStandIn", "org.pelmix.PortalStandIn", "Calls");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
        return reply.arguments().value(0).toStringList();
    }
    int count(const QString& call) { return int(calls().count(call)); }
    QStringList keysyms() { return calls().filter(QRegularExpression("^Keysym ")); }

    void closeSessions() {
        QDBusMessage call = QDBusMessage::createMethodCall(service, "/org/pelmix/PortalStandIn",
                                                           "org.pelmix.PortalStandIn", "CloseSessions");
        QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    }

    // Runs the event loop until the condition holds or a generous deadline passes.
    static bool runUntil(const std::function<bool()>& condition, double seconds = 30.0) {
        return test::runEventLoopUntil(condition, seconds);
    }

    bool anyReport(const std::string& part) const {
        for (const std::string& line : reports)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    test::ManualScheduler scheduler;
    QString service;
    QProcess portal;
    PortalKeys portalKeys;
    std::vector<std::string> reports;
};

TEST_F(PortalKeysDBus, AsksAtTheFirstKeySendsItOnConsentAndKeepsTheSession) {
    startPortal();
    PortalKeys& keys = make();
    // At start only the portal's device types are read: no session, no dialog.
    ASSERT_TRUE(runUntil([&] { return count("Get AvailableDeviceTypes") == 1; }));
    EXPECT_TRUE(keys.trust->trusted());
    EXPECT_EQ(keys.trust->need(), kPortalConsentNeed);
    EXPECT_EQ(keys.trust->trustedState(),
              "not asked for yet: the desktop portal asks for consent when a zone first sends a key");
    EXPECT_EQ(calls(), QStringList{"Get AvailableDeviceTypes"});

    // The camera key of a meeting application: two modifiers, pressed in order and released in reverse.
    EXPECT_TRUE(keys.keys->tap("o", kModControl | kModShift));
    ASSERT_TRUE(runUntil([&] { return keysyms().size() == 6; })) << calls().join(", ").toStdString();
    EXPECT_EQ(calls(), (QStringList{"Get AvailableDeviceTypes", "CreateSession", "SelectDevices 1", "Start",
                                    press(kShiftL), press(kControlL), press(kLetterO), release(kLetterO),
                                    release(kControlL), release(kShiftL)}));
    EXPECT_TRUE(keys.trust->trusted());
    EXPECT_EQ(keys.trust->trustedState(), "granted");

    // A second key goes out on the same session, with no dialog.
    EXPECT_TRUE(keys.keys->tap("Right", 0));
    ASSERT_TRUE(runUntil([&] { return keysyms().size() == 8; }));
    EXPECT_EQ(keysyms().mid(6), (QStringList{press(kRight), release(kRight)}));
    EXPECT_EQ(count("CreateSession"), 1);
    EXPECT_EQ(count("Start"), 1);

    // No keysym by that name: nothing is sent and nothing is asked.
    EXPECT_FALSE(keys.keys->tap("NoSuchKeyName", kModControl));
    EXPECT_TRUE(keys.keys->tap("n", kModControl));
    ASSERT_TRUE(runUntil([&] { return keysyms().size() == 12; }));
    EXPECT_EQ(keysyms().mid(8),
              (QStringList{press(kControlL), press(kLetterN), release(kLetterN), release(kControlL)}));
}

// The Permissions pane's "Allow…" raises the dialog before any key; the session it starts serves the first key.
TEST_F(PortalKeysDBus, ThePromptAsksBeforeAnyKeyAndItsSessionServesTheFirstKey) {
    startPortal();
    PortalKeys& keys = make();
    keys.trust->prompt();
    ASSERT_TRUE(runUntil([&] { return count("Start") == 1; }));
    // The stand-in answered Start before it answered the list of calls: its answer waits in the event queue.
    QCoreApplication::processEvents();
    keys.trust->prompt();
    EXPECT_TRUE(keys.keys->tap("Right", 0));
    ASSERT_TRUE(runUntil([&] { return keysyms().size() == 2; })) << calls().join(", ").toStdString();
    EXPECT_EQ(count("CreateSession"), 1);
    EXPECT_EQ(count("Start"), 1);
}

// Every way the portal or the user says no: the key is dropped with its reason, trust ends for this run with the
// text that says why, and neither a later key nor the one-time prompt opens another dialog.
TEST_F(PortalKeysDBus, ARefusalOrFailureDropsTheKeyAndStandsForTheRun) {
    struct Case {
        const char* name;
        QStringList args;
        const char* need;
        int starts; // dialogs the user saw
    };
    const Case cases[] = {
        {"the user cancels the dialog", {"--answer", "Start=1"}, kPortalRefusedNeed, 1},
        {"the dialog grants only the pointer", {"--grant", "2"}, kPortalRefusedNeed, 1},
        {"the dialog ends another way", {"--answer", "Start=2"}, kPortalEndedNeed, 1},
        {"selecting the keyboard is cancelled", {"--answer", "SelectDevices=1"}, kPortalRefusedNeed, 0},
        {"no session can be made", {"--answer", "CreateSession=2"}, kPortalEndedNeed, 0},
        {"the portal offers no keyboard", {"--types", "6"}, kPortalNoKeyboardNeed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        reports.clear();
        startPortal(c.args);
        PortalKeys& keys = make();
        keys.keys->tap("n", kModControl);
        ASSERT_TRUE(runUntil([&] { return !keys.trust->trusted(); })) << calls().join(", ").toStdString();
        EXPECT_EQ(keys.trust->need(), c.need);
        EXPECT_TRUE(anyReport("key Control+n not sent")) << (reports.empty() ? "" : reports.back());

        EXPECT_FALSE(keys.keys->tap("n", kModControl));
        keys.trust->prompt();
        // Calls on one connection arrive in order: whatever the client sent is in the stand-in's list.
        EXPECT_EQ(count("Start"), c.starts);
        EXPECT_TRUE(keysyms().isEmpty());
        EXPECT_FALSE(keys.trust->trusted());
        portalKeys = {};
        portal.kill();
        portal.waitForFinished(30000);
    }
}

TEST_F(PortalKeysDBus, AnUnansweredDialogIsClosedAtTheBoundAndItsKeyDropped) {
    startPortal({"--answer", "Start=never"});
    PortalKeys& keys = make(60.0);
    EXPECT_TRUE(keys.keys->tap("n", kModControl));
    ASSERT_TRUE(runUntil([&] { return count("Start") == 1; }));

    // Still waiting on the user just before the bound: a key tapped meanwhile is not kept for later.
    scheduler.advance(59.0);
    EXPECT_TRUE(keys.trust->trusted());
    EXPECT_FALSE(keys.keys->tap("Right", 0));

    scheduler.advance(2.0);
    EXPECT_FALSE(keys.trust->trusted());
    EXPECT_EQ(keys.trust->need(), kPortalUnansweredNeed);
    EXPECT_TRUE(anyReport("key Control+n not sent"));
    // The dialog is taken away and the session closed, so a late consent starts nothing.
    ASSERT_TRUE(runUntil([&] { return count("Request.Close") == 1 && count("Session.Close") == 1; }))
        << calls().join(", ").toStdString();
    EXPECT_TRUE(keysyms().isEmpty());
}

TEST_F(PortalKeysDBus, AClosedSessionIsAskedForOnceMore) {
    startPortal();
    PortalKeys& keys = make();
    keys.keys->tap("n", kModControl);
    ASSERT_TRUE(runUntil([&] { return keysyms().size() == 4; }));

    // The user stops the session from the desktop: the next key asks again and is sent.
    closeSessions();
    ASSERT_TRUE(runUntil([&] { return anyReport("closed"); }));
    EXPECT_TRUE(keys.trust->trusted());
    EXPECT_EQ(count("Start"), 1);
    EXPECT_TRUE(keys.keys->tap("Right", 0));
    ASSERT_TRUE(runUntil([&] { return keysyms().size() == 6; })) << calls().join(", ").toStdString();
    EXPECT_EQ(count("CreateSession"), 2);
    EXPECT_EQ(count("Start"), 2);
    EXPECT_EQ(keysyms().mid(4), (QStringList{press(kRight), release(kRight)}));

    // Closed a second time: that stands for the run.
    closeSessions();
    ASSERT_TRUE(runUntil([&] { return !keys.trust->trusted(); }));
    EXPECT_EQ(keys.trust->need(), kPortalEndedNeed);
    EXPECT_FALSE(keys.keys->tap("Right", 0));
    keys.trust->prompt();
    calls();
    EXPECT_EQ(count("Start"), 2);
}

TEST_F(PortalKeysDBus, WithoutAPortalNoKeyIsSentAndThePaneSaysWhy) {
    // Nobody owns the name.
    PortalKeys& keys = make();
    ASSERT_TRUE(runUntil([&] { return !keys.trust->trusted(); }));
    EXPECT_EQ(keys.trust->need(), kPortalAbsentNeed);
    reports.clear();
    keys.keys->tap("n", kModControl);
    ASSERT_TRUE(runUntil([&] { return anyReport("key Control+n not sent"); }));
    EXPECT_FALSE(keys.trust->trusted());

    // A portal started since is found by the next request, and its dialog then asks.
    startPortal();
    keys.trust->prompt();
    ASSERT_TRUE(runUntil([&] { return keys.trust->trusted() && count("Start") == 1; }));
}

} // namespace
} // namespace pelmix
