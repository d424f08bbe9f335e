// The tray on the headless desktop's X server with a real tray (trayer): the icon is embedded, a click on it
// opens the panel next to it and inside the screen, a click on a zone runs its action with the panel still open.
// Time runs for real here; every wait polls with a deadline.
#include "PanelFixture.h"
#include "X11Input.h"
#include "ui/common/DisplayMap.h"
#include "ui/menu/Tray.h"

#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>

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
    QSystemTrayIcon& icon = tray->label().trayIcon();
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

} // namespace
} // namespace pelmix::test
