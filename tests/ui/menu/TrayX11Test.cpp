// The tray on the headless desktop's X server with real trays: on the XEmbed tray (trayer) the icon is embedded, a
// click on it opens the panel next to it and inside the screen, a click on a zone runs its action with the panel
// still open; on a StatusNotifierItem host (a watcher and a standalone host on the session bus) the icon has no
// geometry, so the panel opens at the pointer and stays there while the status changes. Time runs for real here;
// every wait polls with a deadline.
#include "tests/ui/PanelFixture.h"
#include "tests/ui/X11Input.h"
#include "ui/common/DisplayMap.h"
#include "ui/menu/Tray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>

// Qt's StatusNotifierItem tray asks the watcher through a QDBusInterface, whose meta-object, built from the
// watcher's introspection data, stays in a process-wide cache that Qt never frees. Qt's libraries keep no frame
// pointers, so the leak's stack names only the library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6DBus.so\n";
}

namespace pelmix::test {
namespace {

class TrayX11 : public PanelFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X server";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        trayer_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                                 "--height", "28", "--SetDockType", "true"});
        ASSERT_TRUE(trayer_.waitForStarted(3000)) << "trayer is not installed";
        const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        ASSERT_TRUE(spinUntil([&] { return XGetSelectionOwner(display_, selection) != 0; }, 5)) << "no tray";
    }
    void TearDown() override {
        tray.reset();
        if (trayer_.state() != QProcess::NotRunning) {
            trayer_.terminate();
            trayer_.waitForFinished(3000);
        }
        if (display_)
            XCloseDisplay(display_);
        PanelFixture::TearDown();
    }

    std::unique_ptr<Tray> tray;
    int quits = 0;

private:
    Display* display_ = nullptr;
    QProcess trayer_;
};

TEST_F(TrayX11, TheIconOpensThePanelAndAZoneActsWithThePanelOpen) {
    auto& app = makeApp(true);
    tray = std::make_unique<Tray>(app, sources, permissions, clock, [this] { ++quits; });
    ASSERT_TRUE(tray->install());
    ASSERT_NE(tray->xembedIcon(), nullptr) << "the icon is not on the XEmbed tray";
    QSystemTrayIcon& icon = *tray->xembedIcon();
    // Embedded first at the tray's origin, then placed in it.
    ASSERT_TRUE(spinUntil([&] { return !icon.geometry().isEmpty() && icon.geometry().x() > 0; }, 5))
        << "the icon was not embedded";
    EXPECT_EQ(tray->label().symbol(), "hand.tap");

    // A window another test left on the shared X server can take the first click; try a few times.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(clickAt(icon.geometry().center()));
        opened = spinUntil([&] { return tray->isOpen(); }, 3);
    }
    ASSERT_TRUE(opened) << "a click on the icon opens the panel";
    const QRect panel = tray->window().frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(panel)) << "inside the screen";
    EXPECT_LE(std::abs(panel.top() - icon.geometry().bottom()), 40) << "next to the icon";

    DisplayMap* map = tray->panel().map();
    ASSERT_TRUE(spinUntil([&] { return map->isVisible() && map->width() > 0; }, 2));
    const QPoint zone = map->mapToGlobal(map->cellRect(2).center().toPoint());
    ASSERT_TRUE(clickAt(zone));
    ASSERT_TRUE(spinUntil([&] { return !actions.performed.empty(); }, 5)) << "the zone's action ran";
    EXPECT_EQ(actions.performed[0], app.action(2));
    EXPECT_TRUE(tray->isOpen()) << "the panel stays open";

    // A click outside closes it.
    ASSERT_TRUE(clickAt(QPoint(screen.left() + 40, screen.bottom() - 40)));
    EXPECT_TRUE(spinUntil([&] { return !tray->isOpen(); }, 5));
}

// The StatusNotifierItem watcher and host from Debian, on the desktop's session bus: with a watcher there, the icon
// is the program's own item and Qt's XEmbed icon is never made.
class TrayOnStatusNotifierHostX11 : public PanelFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X server";
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected()) << "needs the session bus";
        watcher_.start("status-notifier-watcher", {});
        ASSERT_TRUE(watcher_.waitForStarted(3000)) << "status-notifier-watcher is not installed";
        ASSERT_TRUE(spinUntil([&] { return bus.interface()->isServiceRegistered(kWatcher).value(); }, 5));
        // The host's GTK would start the accessibility bus on the shared session bus; it is not needed here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NO_AT_BRIDGE", "1");
        host_.setProcessEnvironment(environment);
        // A bar along the top with its icons at the left end, each 28 points.
        host_.start("gtk-sni-tray-standalone", {"--top", "--beginning", "--size", "28"});
        ASSERT_TRUE(host_.waitForStarted(3000)) << "gtk-sni-tray-standalone is not installed";
        ASSERT_TRUE(spinUntil([&] { return watcherProperty("IsStatusNotifierHostRegistered").toBool(); }, 5))
            << "the host did not register";
    }
    void TearDown() override {
        tray.reset();
        for (QProcess* process : {&host_, &watcher_})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(3000);
            }
        PanelFixture::TearDown();
    }

    // Read with a plain Properties.Get: QDBusInterface would introspect and keep a meta-object for good.
    QVariant watcherProperty(const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, "/StatusNotifierWatcher",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString(kWatcher) << QString(name);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    static constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
    std::unique_ptr<Tray> tray;

private:
    QProcess watcher_;
    QProcess host_;
};

TEST_F(TrayOnStatusNotifierHostX11, ThePanelStaysWhereItOpenedWhileTheStatusChanges) {
    auto& app = makeApp(true);
    tray = std::make_unique<Tray>(app, sources, permissions, clock, [] {});
    ASSERT_TRUE(tray->install());
    ASSERT_TRUE(
        spinUntil([&] { return !watcherProperty("RegisteredStatusNotifierItems").toStringList().isEmpty(); }, 5))
        << "the icon is on the XEmbed tray: this case needs a process of its own";
    EXPECT_EQ(tray->xembedIcon(), nullptr) << "a StatusNotifierItem and an XEmbed icon besides";

    // The host asks the item to Activate(x, y) on a click; the first icon sits at the bar's left end. The host may
    // still be drawing its first icon: click again until the panel opens.
    const QPoint icon(14, 14);
    ASSERT_TRUE(spinUntil([&] { return tray->isOpen(); }, 10,
                          [&, last = QElapsedTimer()]() mutable {
                              if (!last.isValid() || last.elapsed() > 1000) {
                                  clickAt(icon);
                                  last.start();
                              }
                          }))
        << "a click on the host's icon opens the panel";
    ASSERT_TRUE(spinUntil([&] { return tray->window().geometry().width() > 0; }, 2));
    const QRect opened = tray->window().geometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(opened)) << "inside the screen";
    EXPECT_LE(std::abs(opened.top() - icon.y()), 40) << "next to the pointer at the click";

    // The pointer goes elsewhere, and the status changes several times: a notice comes and goes, the rate moves.
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "900", "600"}));
    for (int change = 0; change < 6; ++change) {
        SCOPED_TRACE(change);
        const bool notice = change % 2 == 0;
        streaming(app, notice ? std::optional<std::string>("Motion sensor stopped streaming") : std::nullopt);
        spinFor(0.3);
        ASSERT_TRUE(tray->isOpen());
        const QRect now = tray->window().geometry();
        EXPECT_EQ(now.topLeft(), opened.topLeft()) << "the panel did not move";
        EXPECT_TRUE(screen.contains(now));
        if (notice)
            EXPECT_GT(now.height(), opened.height()) << "the size follows the content";
        else
            EXPECT_EQ(now.height(), opened.height());
    }
}

// A host passes the click's screen position with Activate(x, y): the panel opens there, whatever the pointer's
// place (X servers under a Wayland compositor know the pointer only once it crosses one of their windows), and
// inside the screen.
TEST_F(TrayOnStatusNotifierHostX11, ThePanelOpensWhereTheHostSaysTheClickWas) {
    auto& app = makeApp(true);
    tray = std::make_unique<Tray>(app, sources, permissions, clock, [] {});
    ASSERT_TRUE(tray->install());
    QStringList items;
    ASSERT_TRUE(spinUntil([&] { return !(items = watcherProperty("RegisteredStatusNotifierItems").toStringList()).isEmpty(); }, 5))
        << "the icon is on the XEmbed tray: this case needs a process of its own";
    // The watcher lists a service, or a service and the item's path.
    const QString entry = items.first();
    const qsizetype slash = entry.indexOf('/');
    const QString service = slash < 0 ? entry : entry.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "300", "600"}));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    struct Case {
        const char* name;
        QPoint click;
    };
    const Case cases[] = {
        {"a tray at the bottom right", {screen.right() - 6, screen.bottom() - 6}},
        {"a tray at the top, mid-screen", {screen.center().x(), screen.top() + 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDBusMessage activate =
            QDBusMessage::createMethodCall(service, path, "org.kde.StatusNotifierItem", "Activate");
        activate << c.click.x() << c.click.y();
        // The item is this process's own: the call is not awaited, the event loop answers it.
        QDBusConnection::sessionBus().asyncCall(activate, 20000);
        // Bounded for a loaded machine: the call is answered and the panel shown by this process's event loop.
        ASSERT_TRUE(spinUntil([&] { return tray->isOpen() && tray->window().geometry().width() > 0; }, 20));
        spinFor(0.3);
        const QRect opened = tray->window().geometry();
        EXPECT_TRUE(screen.contains(opened)) << "inside the screen";
        EXPECT_LE(opened.left(), c.click.x());
        EXPECT_GE(opened.right(), c.click.x());
        EXPECT_LE(std::min(std::abs(opened.top() - c.click.y()), std::abs(opened.bottom() - c.click.y())), 20)
            << "next to the click: " << opened.top() << "–" << opened.bottom() << " for " << c.click.y();
        tray->close();
        ASSERT_TRUE(spinUntil([&] { return !tray->isOpen(); }, 10));
    }
}

} // namespace
} // namespace pelmix::test
