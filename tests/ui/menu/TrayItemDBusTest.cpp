// The tray icon as hosts meet it on the session bus, asked from a connection of the test's own as another process
// would: the item is there whether or not a watcher is, its menu carries the panel's command rows and each row does
// what the panel's does, and a call of other argument types than a method takes is refused, acts on nothing and is
// logged once.
#include "tests/ui/PanelFixture.h"
#include "tests/ui/X11Input.h"
#include "fakes/CaptureLogSink.h"
#include "ui/menu/Tray.h"
#include "ui/menu/TrayMenu.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace pelmix::test {
namespace {

constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr const char* kItem = "org.kde.StatusNotifierItem";

class TrayItemDBus : public PanelFixture {
protected:
    void SetUp() override {
        peer_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "peer"));
        if (!QDBusConnection::sessionBus().isConnected() || !peer_->isConnected())
            GTEST_SKIP() << "needs the session bus";
    }
    void TearDown() override {
        tray.reset();
        peer_.reset();
        QDBusConnection::disconnectFromBus("peer");
        PanelFixture::TearDown();
    }

    void install(bool trained) {
        app_ = &makeApp(trained);
        tray = std::make_unique<Tray>(*app_, sources, permissions, clock, [this] { ++quits; });
        // Whether a tray is there or not: the item is on the bus either way.
        tray->install();
    }

    // A call to the program's item from another connection, answered while the event loop runs.
    QDBusMessage call(const QString& path, const QString& interface, const QString& member,
                      const QList<QVariant>& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()), path, interface,
            member);
        message.setArguments(arguments);
        QDBusPendingCallWatcher pending(peer_->asyncCall(message, 5000));
        spinUntil([&] { return pending.isFinished(); }, 6);
        return pending.reply();
    }

    MenuLayoutItem layout() {
        const QDBusMessage reply = call("/MenuBar", kMenu, "GetLayout", {0, -1, QStringList()});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), "u(ia{sv}av)");
        return reply.arguments().size() == 2 ? qdbus_cast<MenuLayoutItem>(reply.arguments().at(1)) : MenuLayoutItem();
    }

    // The rows the menu shows, by label.
    QStringList shownRows() {
        QStringList shown;
        for (const MenuLayoutItem& row : layout().children)
            if (row.properties.value("visible", true).toBool())
                shown << row.properties.value("label").toString();
        return shown;
    }

    int idOf(const QString& label) {
        for (const MenuLayoutItem& row : layout().children)
            if (row.properties.value("label").toString() == label)
                return row.id;
        return -1;
    }

    std::unique_ptr<Tray> tray;
    int quits = 0;

    AppModel* app_ = nullptr;

private:
    std::unique_ptr<QDBusConnection> peer_;
};

TEST_F(TrayItemDBus, TheItemNamesARealMenuWithThePanelsCommandRows) {
    qDBusRegisterMetaType<MenuLayoutItem>();
    install(true);
    const QDBusMessage menu = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", {kItem, "Menu"});
    ASSERT_EQ(menu.type(), QDBusMessage::ReplyMessage) << menu.errorMessage().toStdString();
    const QString path = qdbus_cast<QDBusObjectPath>(menu.arguments().at(0).value<QDBusVariant>().variant()).path();
    EXPECT_EQ(path, "/MenuBar");
    EXPECT_EQ(shownRows(), QStringList({"Privacy Guard", "Calibrate Again…", "Settings…", "Quit Pelmix"}));
}

TEST_F(TrayItemDBus, CalibrateAgainShowsOnlyWithATrainedRecogniserAsInThePanel) {
    qDBusRegisterMetaType<MenuLayoutItem>();
    install(false);
    EXPECT_EQ(shownRows(), QStringList({"Privacy Guard", "Settings…", "Quit Pelmix"}));
}

// Each row, clicked in the host's menu, does what the panel's row does: each but Quit closes the panel first.
TEST_F(TrayItemDBus, EachRowOfTheMenuDoesWhatThePanelsRowDoes) {
    qDBusRegisterMetaType<MenuLayoutItem>();
    install(true);
    struct Case {
        QString row;
        std::function<bool()> done;
        bool closesThePanel;
    };
    const Case cases[] = {
        {"Privacy Guard", [&] { return guard.active; }, true},
        {"Calibrate Again…", [&] { return app_->calibration().has_value(); }, true},
        {"Settings…", [&] { return std::count(windows.calls.begin(), windows.calls.end(), "settings.show") == 1; },
         true},
        {"Quit Pelmix", [&] { return quits == 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        tray->open(QPoint(200, 10));
        ASSERT_TRUE(tray->isOpen());
        const int id = idOf(c.row);
        ASSERT_GT(id, 0);
        const QDBusMessage reply =
            call("/MenuBar", kMenu, "Event", {id, "clicked", QVariant::fromValue(QDBusVariant(0)), 0u});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(spinUntil(c.done, 3)) << "the row did nothing";
        EXPECT_EQ(tray->isOpen(), !c.closesThePanel);
        tray->close();
    }
    EXPECT_EQ(quits, 1);
}

// What hosts send when the menu opens and closes, or the pointer hovers a row, does nothing.
TEST_F(TrayItemDBus, OpeningAndHoveringTheMenuActOnNothing) {
    qDBusRegisterMetaType<MenuLayoutItem>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEvents>();
    install(true);
    EXPECT_EQ(call("/MenuBar", kMenu, "AboutToShow", {0}).arguments(), QList<QVariant>({false}));
    const int guardRow = idOf("Privacy Guard");
    MenuEvents events;
    for (const char* event : {"opened", "hovered", "closed"})
        events.append({guardRow, event, QDBusVariant(0), 0});
    events.append({99, "clicked", QDBusVariant(0), 0});
    const QDBusMessage reply = call("/MenuBar", kMenu, "EventGroup", {QVariant::fromValue(events)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().at(0)), QList<int>({99})) << "the unknown item is named";
    spinFor(0.3);
    EXPECT_FALSE(guard.active);
    EXPECT_EQ(quits, 0);
}

// Any process may call the item: a call whose arguments are not of the types the method takes is refused before
// it is read, acts on nothing and is logged once for each method.
TEST_F(TrayItemDBus, ACallOfOtherArgumentTypesIsRefusedAndLoggedOnce) {
    ScopedLogCapture log;
    install(true);
    struct Case {
        const char* name;
        QString path, interface, member;
        QList<QVariant> arguments;
    };
    const Case cases[] = {
        {"Activate with texts", "/StatusNotifierItem", kItem, "Activate", {"10", "20"}},
        {"Activate with one number", "/StatusNotifierItem", kItem, "Activate", {10}},
        {"Scroll with the arguments swapped", "/StatusNotifierItem", kItem, "Scroll", {"vertical", 1}},
        {"a property read with a number", "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", {kItem, 3}},
        {"a click on a row named by text",
         "/MenuBar",
         kMenu,
         "Event",
         {"1", "clicked", QVariant::fromValue(QDBusVariant(0)), 0u}},
        {"a click without its time", "/MenuBar", kMenu, "Event", {1, "clicked", QVariant::fromValue(QDBusVariant(0))}},
        {"a layout asked for without its names", "/MenuBar", kMenu, "GetLayout", {0, -1}},
        {"the events of a group as a list of numbers",
         "/MenuBar",
         kMenu,
         "EventGroup",
         {QVariant::fromValue(QList<int>({1, 4}))}},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QDBusMessage reply = call(c.path, c.interface, c.member, c.arguments);
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
        }
    spinFor(0.3);
    EXPECT_FALSE(tray->isOpen()) << "a refused Activate opened the panel";
    EXPECT_FALSE(guard.active);
    EXPECT_EQ(quits, 0);
    // One line for each method refused, however often.
    EXPECT_EQ(log->count("Refused a call of"), 6);
    EXPECT_EQ(log->count("Refused a call of org.kde.StatusNotifierItem.Activate"), 1);
}

} // namespace
} // namespace pelmix::test
