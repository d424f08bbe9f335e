// The overlay on the headless desktop's X server: what a screenshot of the whole screen shows.
#include "engine/sensor/Clock.h"
#include "fakes/CommandOutput.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAudioInputs.h"
#include "fakes/FakeCameras.h"
#include "fakes/FakeMeetings.h"
#include "fakes/GuardApp.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "tests/ui/QtWindowManager.h"
#include "ui/privacy/PrivacyOverlayController.h"

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace pelmix {
namespace {

// Runs the overlay against a real X server and window manager, with the main scheduler and a
// monotonic clock in place of manual time. Tests therefore have to wait with pump() for fades and
// window manager replies. Devices, cameras and meetings remain fakes, so no real microphone is
// muted.
class PrivacyOverlayX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = new test::GuardApp("xcb"); }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    static inline test::GuardApp* app = nullptr;

    test::TempDir temp;
    std::unique_ptr<Scheduler> scheduler = makeMainScheduler();
    MonotonicClock monotonic;
    AnimationClock clock{*scheduler, monotonic};
    std::shared_ptr<test::FakeAccessibility::State> trust = std::make_shared<test::FakeAccessibility::State>();
    Permissions permissions{std::make_unique<test::FakeAccessibility>(trust)};
    test::FakeCameras cameras;
    test::FakeMeetings meetings;
    test::FakeAudioInputs audio;
    // What the program hands the overlay on X11 (program/main.cpp).
    std::unique_ptr<WindowSystem> windows = makeWindowSystem();
    std::unique_ptr<WindowManager> windowManager = test::qtsWindowManager();
    // Set by makeOverlay and owned by the guard, so it must not be used once the guard is gone.
    PrivacyOverlayController* controller = nullptr;
    // Last member, hence the first destroyed: the scheduler, window system and fakes it was given
    // outlive it.
    std::optional<PrivacyGuard> guard;

    void SetUp() override {
        audio.devices = {{"mic1", false, {1.0f}}};
        PrivacyGuard::Services services{
            .scheduler = *scheduler,
            .permissions = permissions,
            .cameras = cameras,
            .meetings = meetings,
            .makeOverlay = [this](PrivacyGuard& g) {
                // No grab, screens or wall clock is passed, unlike in the offscreen tests, so the
                // overlay runs on its defaults for these.
                auto made = std::make_unique<PrivacyOverlayController>(
                    g, PrivacyOverlayController::Services{.scheduler = *scheduler,
                                                          .clock = clock,
                                                          .windows = windows.get(),
                                                          .desktop = {.windowManager = windowManager.get()}});
                controller = made.get();
                return made;
            }};
        guard.emplace(true, temp / "mic-restore.json", audio, services);
        guard->setStopCamera(false);
    }

    // Fades and X events move only while the event loop runs, so a plain sleep would freeze the
    // overlay. Returns after at least the given time; the short sleep in each round keeps the wait
    // from using a whole processor.
    static void pump(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // ImageMagick's import reads the root window from a process of its own, so the picture is what
    // the X server shows rather than what Qt believes it painted. The file goes to the test's
    // temporary directory, and a copy is kept among the grabs to look at.
    QImage screenshot(const std::string& name) {
        const std::string file = (temp / (name + ".png")).string();
        EXPECT_EQ(std::system(("import -window root " + file).c_str()), 0);
        QImage image(QString::fromStdString(file));
        std::filesystem::create_directories(test::kActionsGrabsDir);
        image.save(QString(test::kActionsGrabsDir) + "/" + QString::fromStdString(name) + ".png");
        return image;
    }

    // How sharp a band of the picture is: the mean grey step between pixels two apart.
    static double sharpness(const QImage& image, const QRect& band) {
        // A flat area gives 0. If one pair in ten steps from black to white, the mean is 255 / 10
        // = 25.5. Every second row is enough and halves the work; a band too narrow for a single
        // pair gives 0 instead of dividing by zero.
        double sum = 0;
        int n = 0;
        for (int y = band.top(); y <= band.bottom(); y += 2)
            for (int x = band.left(); x + 2 <= band.right(); x += 2, ++n)
                sum += std::abs(qGray(image.pixel(x + 2, y)) - qGray(image.pixel(x, y)));
        return n ? sum / n : 0;
    }

    // The spread of grey levels in a band of the picture.
    static int contrast(const QImage& image, const QRect& band) {
        // Starting from the wrong ends lets the first pixel set both limits. One even colour gives
        // 0, black with white gives 255; the band must hold at least one pixel, as an empty one
        // would give -255.
        int lo = 255, hi = 0;
        for (int y = band.top(); y <= band.bottom(); y += 2)
            for (int x = band.left(); x <= band.right(); x += 2) {
                const int v = qGray(image.pixel(x, y));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return hi - lo;
    }
};

TEST_F(PrivacyOverlayX11Test, CoversTheScreenLegiblyAndHidesWhatIsBehind) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    QLabel secret("SECRET 4711 SECRET 4711");
    secret.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    secret.setStyleSheet("background: white; color: black; font-size: 110px; font-weight: bold; padding-top: 40px;");
    // The label fills the screen, so every part of the overlay has white or text behind it.
    secret.setGeometry(screen->geometry());
    secret.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&secret));
    pump(0.5);
    const QRect band(100, 70, 1700, 110); // where the secret text is, above the card
    const QImage before = screenshot("overlay-x11-before");
    // Without this the later checks could pass on a blank screen, where there is nothing to blur.
    ASSERT_GT(contrast(before, band), 200) << "the text is there to be hidden";
    // The later limits are fractions of this value, so they do not depend on how the font happens
    // to be drawn.
    const double sharp = sharpness(before, band);

    guard->engage();
    pump(1.0);
    const QImage after = screenshot("overlay-x11-card");
    EXPECT_LT(sharpness(after, band), sharp / 20) << "the text behind is blurred beyond reading";
    // The title is white on the veil, above the card in the middle of the screen, and as sharp as text is.
    const QRect title(770, 425, 380, 50);
    EXPECT_GT(contrast(after, title), 80);
    EXPECT_GT(sharpness(after, title), sharp / 4);
    ASSERT_EQ(controller->panels().size(), 1u);
    EXPECT_EQ(controller->panels()[0]->geometry(), screen->geometry());

    // A click anywhere ends it; the window fades and goes.
    EXPECT_EQ(std::system("xdotool mousemove 40 1000 click 3"), 0);
    // The click travels through the X server and arrives some time after xdotool has returned, so
    // the guard is polled, for five seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (guard->isActive() && std::chrono::steady_clock::now() < deadline)
        pump(0.05);
    EXPECT_FALSE(guard->isActive());
    // Leaves time for the fade-out, so that the last screenshot shows the text at full contrast
    // again.
    pump(0.6);
    const QImage gone = screenshot("overlay-x11-gone");
    EXPECT_GT(contrast(gone, band), 200);
}

TEST_F(PrivacyOverlayX11Test, TheOverlayIsOnEveryDesktopAndStaysWhenTheDesktopChanges) {
    guard->engage();
    pump(0.5);
    ASSERT_EQ(controller->panels().size(), 1u);
    // The decimal form serves both tools: xprop accepts it after -id, and xdotool prints its
    // matches in the same form.
    const std::string id = std::to_string(controller->panels()[0]->winId());
    const std::string props = test::commandOutput("xprop -id " + id + " _NET_WM_DESKTOP _NET_WM_STATE");
    // 4294967295 is 0xFFFFFFFF, the value by which the window manager hints mark a window as being
    // on all desktops.
    EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
    // Openbox keeps such a window on every desktop through _NET_WM_DESKTOP alone: it does not support (nor keep)
    // _NET_WM_STATE_STICKY, which window managers that do read from the window at its mapping.
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;

    // Desktops are counted from 0, so this switches to the second one.
    ASSERT_EQ(std::system("xdotool set_desktop 1"), 0);
    pump(0.5);
    // With --onlyvisible a window that exists but is unmapped on this desktop is not listed.
    const std::string visible = test::commandOutput("xdotool search --onlyvisible --name '^Privacy Guard$'");
    EXPECT_NE(visible.find(id), std::string::npos) << "still shown on desktop 1: " << visible;
    const QImage covered = screenshot("overlay-x11-desktop-1");
    // A point near the left edge, away from the card, so the veil itself is measured.
    EXPECT_LT(qGray(covered.pixel(40, 1000)), 110) << "the veil darkens the new desktop";
    // The current desktop belongs to the window manager and outlasts this test, so it is put back
    // for whatever runs next.
    std::system("xdotool set_desktop 0");
    guard->release();
    // Lets the fade-out run while the fixture and its event loop are still there.
    pump(0.5);
}

} // namespace
} // namespace pelmix
