// KWin's desktops and scripts over the session bus, against a stand-in on a connection of its own: one that answers
// as KWin 5.27 does, and one that takes every call and never answers, which must hold nothing on the caller's thread.
#include "platform/workspace/KWinWindowSystem.h"

#include "fakes/EventLoop.h"
#include "fakes/FakeWindowSystem.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>

namespace pelmix {
namespace {

// Takes the calls on a thread of its own, as another process would: the caller's thread may wait for it.
class KWinStandIn {
public:
    KWinStandIn(QString service, bool answers)
        : service(std::move(service)), handler_(answers),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, this->service)) {}
    ~KWinStandIn() {
        bus_.unregisterObject(QStringLiteral("/"));
        bus_.unregisterService(service);
        QDBusConnection::disconnectFromBus(service);
        thread_.quit();
        thread_.wait();
    }

    // Registered before it moves: what QtDBus hangs on the object moves with it.
    bool start() {
        if (!bus_.registerVirtualObject(QStringLiteral("/"), &handler_, QDBusConnection::SubPath))
            return false;
        thread_.start();
        handler_.moveToThread(&thread_);
        return bus_.registerService(service);
    }

    // The members called so far, in order.
    std::vector<QString> calls() const {
        std::lock_guard lock(handler_.mutex);
        return handler_.calls;
    }
    bool called(const QString& member) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), member) != all.end();
    }

    // Calls the window script's report(), as the script loaded into KWin does, on `client`.
    void reportWindows(const QString& client, const QString& json) {
        bus_.send(QDBusMessage::createMethodCall(client, QStringLiteral("/org/pelmix/KWinWindows"),
                                                 QStringLiteral("org.pelmix.KWinWindows"), QStringLiteral("report"))
                  << json);
    }

    // Shows desktop `number` (from 1) and says so, as KWin does when the user switches.
    void show(int number) {
        handler_.current = number;
        bus_.send(QDBusMessage::createSignal(QStringLiteral("/VirtualDesktopManager"),
                                             QStringLiteral("org.kde.KWin.VirtualDesktopManager"),
                                             QStringLiteral("currentChanged"))
                  << QStringLiteral("desktop-id"));
    }
    // What loadScript answers: a script's id, or -1 when KWin refuses it.
    void answerLoadScriptWith(int id) { handler_.loadAnswer = id; }

    const QString service;

private:
    struct Handler : QDBusVirtualObject {
        explicit Handler(bool answers) : answers(answers) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
            {
                std::lock_guard lock(mutex);
                calls.push_back(message.member());
            }
            if (!answers)
                return true; // taken, and never answered
            const QString member = message.member();
            QVariantList answer;
            if (member == "currentDesktop") {
                answer = {current.load()};
            } else if (member == "Get") {
                answer = {QVariant::fromValue(QDBusVariant(QVariant::fromValue(4u)))};
            } else if (member == "setCurrentDesktop") {
                current = message.arguments().value(0).toInt();
                answer = {true};
            } else if (member == "loadScript") {
                // A name still loaded, or unloaded in the same turn of KWin's event loop, is refused.
                const QString name = message.arguments().value(1).toString();
                const bool taken = loaded.count(name) || dropping.erase(name);
                if (!taken && loadAnswer >= 0)
                    loaded.insert(name);
                answer = {taken ? -1 : loadAnswer.load()};
            } else if (member == "unloadScript") {
                const QString name = message.arguments().value(0).toString();
                const bool was = loaded.erase(name);
                if (was)
                    dropping.insert(name);
                answer = {was};
            }
            connection.send(message.createReply(answer));
            return true;
        }

        const bool answers;
        mutable std::mutex mutex;
        std::vector<QString> calls;
        std::atomic<int> current{2};
        std::atomic<int> loadAnswer{0};
        std::set<QString> loaded, dropping; // the handler's thread only
    };

    Handler handler_;
    QDBusConnection bus_;
    QThread thread_;
};

class KWinWindowSystemDBus : public test::QtEventLoopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (scripts/headless-desktop)";
    }
    // A name of this case's own: tests run side by side on one bus.
    static QString serviceName() {
        static int count = 0;
        return QString("org.pelmix.test.KWin.p%1n%2").arg(::getpid()).arg(++count);
    }
};

TEST_F(KWinWindowSystemDBus, DesktopsComeFromKWinsAnswersAndItsSignalsAndScriptsGoOutInOrder) {
    KWinStandIn kwin(serviceName(), true);
    ASSERT_TRUE(kwin.start());
    std::vector<std::string> problems;
    const KWinOptions options{.service = kwin.service.toStdString(),
                              .problem = [&](const std::string& p) { problems.push_back(p); }};
    auto windows = makeKWinWindowSystem(std::make_unique<test::FakeWindowSystem>(), options);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return windows->currentDesktop() == 1; }, 10));
    EXPECT_EQ(windows->desktopCount(), 4);

    EXPECT_TRUE(windows->switchToDesktop(3));
    EXPECT_EQ(windows->currentDesktop(), 3) << "taken as shown once asked";
    ASSERT_TRUE(test::runEventLoopUntil([&] { return kwin.called("setCurrentDesktop"); }, 10));
    kwin.show(1); // then the user switches
    EXPECT_TRUE(test::runEventLoopUntil([&] { return windows->currentDesktop() == 0; }, 10));

    // The window script: unloaded, loaded once that is answered, and run once the load is.
    ASSERT_TRUE(test::runEventLoopUntil([&] { return kwin.called("start"); }, 10));
    std::vector<QString> script;
    for (const QString& call : kwin.calls())
        if (call == "unloadScript" || call == "loadScript" || call == "start")
            script.push_back(call);
    EXPECT_EQ(script, (std::vector<QString>{"unloadScript", "loadScript", "start"}));

    // Activations once the script reported the windows: the second one's load comes right after the first one's
    // script was unloaded, which KWin refuses until it dropped it; it is loaded a little later and run.
    kwin.reportWindows(QDBusConnection::sessionBus().baseService(),
                       R"([{"id":"{5e1}","title":"Weekly sync - Meet","cls":"chrome","instance":"chrome","pid":5,)"
                       R"("ordinary":true,"active":false,"order":1}])");
    ASSERT_TRUE(test::runEventLoopUntil([&] { return windows->windows().size() == 1; }, 10));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(windows->activate(windows->windows()[0].id));
    auto starts = [&] {
        const auto calls = kwin.calls();
        return std::count(calls.begin(), calls.end(), "start");
    };
    EXPECT_TRUE(test::runEventLoopUntil([&] { return starts() == 3; }, 10)) << starts() << " scripts run";
    EXPECT_TRUE(problems.empty()) << problems.front();

    // A KWin that refuses the script: said once, and nothing is run.
    kwin.answerLoadScriptWith(-1);
    windows.reset(); // its report object's path is free again
    windows = makeKWinWindowSystem(std::make_unique<test::FakeWindowSystem>(), options);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return !problems.empty(); }, 10));
    EXPECT_EQ(problems, std::vector<std::string>{"KWin refused to load the script pelmix-windows"});
    EXPECT_EQ(starts(), 3);
}

// Each call would wait for KWin up to its bound (600 s here): none may wait on the caller's thread but for the
// desktops, which nothing is known of yet, and those only for two frames.
TEST_F(KWinWindowSystemDBus, AKWinThatStopsAnsweringHoldsNothingOnTheCallersThread) {
    KWinStandIn kwin(serviceName(), false);
    ASSERT_TRUE(kwin.start());
    auto answers = std::async(std::launch::async, [&] {
        auto windows = makeKWinWindowSystem(std::make_unique<test::FakeWindowSystem>(),
                                            {.service = kwin.service.toStdString(), .callSeconds = 600});
        EXPECT_EQ(windows->currentDesktop(), std::nullopt);
        EXPECT_EQ(windows->desktopCount(), 0);
        EXPECT_TRUE(windows->switchToDesktop(1)) << "sent";
        EXPECT_EQ(windows->currentDesktop(), 1);
        windows.reset();
    });
    ASSERT_EQ(answers.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the caller waited for KWin";
    answers.get();
    EXPECT_TRUE(test::runEventLoopUntil([&] { return kwin.calls().size() >= 4; }, 10)) << "every call reached it";
}

} // namespace
} // namespace pelmix
