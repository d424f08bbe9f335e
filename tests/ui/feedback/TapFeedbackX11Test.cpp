// The tap feedback on the headless desktop's X server, with and without a compositor: what a user would see on
// screen, and where a click at the capsule goes. Time runs for real here; every wait polls with a deadline.
#include "fakes/TestPaths.h"
#include "tests/ui/QtWindowManager.h"
#include "ui/common/AnimationClock.h"
#include "ui/common/Screens.h"
#include "ui/common/Symbols.h"
#include "ui/feedback/TapFeedback.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/ui/X11Input.h"

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <functional>
#include <memory>

namespace pelmix {
namespace {

using test::spinFor;
using test::spinUntil;

// A window that stands for whatever lies below the feedback: one flat colour, counting the clicks it gets.
class Underneath : public QWidget {
public:
    Underneath() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0, 200, 0));
        setPalette(p);
        setAutoFillBackground(true);
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

class TapFeedbackX11 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X server";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        if (GetParam()) {
            compositor_ = std::make_unique<QProcess>();
            compositor_->start("xcompmgr", {});
            ASSERT_TRUE(compositor_->waitForStarted(3000)) << "xcompmgr is not installed";
            ASSERT_TRUE(spinUntil([this] { return windowManager_->compositing(); }, 5));
        } else {
            ASSERT_FALSE(windowManager_->compositing());
        }
        screen_ = builtInScreen();
        ASSERT_NE(screen_, nullptr);
        // The running program has its fonts and symbol renderer loaded (the tray icon) long before a tap; here
        // the first show would pay for loading them.
        QFontMetrics(QApplication::font()).horizontalAdvance("Tap");
        symbolPixmap("hand.tap", Qt::white, 16);
        scheduler_ = makeMainScheduler();
        clock_ = std::make_unique<AnimationClock>(*scheduler_, monotonic_);
        below_.setGeometry(screen_->geometry());
        below_.show();
        ASSERT_TRUE(spinUntil([&] { return pixel(centre()) == 0x00c800; }, 5));
    }

    void TearDown() override {
        if (compositor_) {
            compositor_->terminate();
            compositor_->waitForFinished(3000);
            spinUntil([this] { return !windowManager_->compositing(); }, 3);
        }
        if (display_)
            XCloseDisplay(display_);
    }

    // The 3×3 grid's fifth zone: the screen's centre.
    QPoint centre() const { return screen_->geometry().center(); }

    // The colour on screen at `at` (root coordinates), as 0xRRGGBB.
    unsigned long pixel(QPoint at) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xffffffff;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }
    bool feedbackOnScreen() { return pixel(centre()) != 0x00c800; }

    Display* display_ = nullptr;
    std::unique_ptr<WindowManager> windowManager_ = test::qtsWindowManager();
    std::unique_ptr<QProcess> compositor_;
    QScreen* screen_ = nullptr;
    MonotonicClock monotonic_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<AnimationClock> clock_;
    Underneath below_;
};

TEST_P(TapFeedbackX11, ATapShowsTheCapsuleAndNothingRemainsAfterwards) {
    TapFeedback feedback(*scheduler_, *clock_, TapFeedback::systemEnvironment(*windowManager_, nullptr));
    QElapsedTimer sinceShow;
    sinceShow.start();
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::playPause});
    EXPECT_TRUE(spinUntil([&] { return feedbackOnScreen(); }, 0.5)) << "not on screen within half a second";
    // A loaded machine may draw the last frame late: nothing may remain 2 s after the tap.
    spinUntil([] { return false; }, 2.0 - sinceShow.elapsed() / 1000.0);
    EXPECT_FALSE(feedback.isShowing());
    EXPECT_FALSE(feedbackOnScreen()) << "still visible 2 s after the tap";
    if (feedbackOnScreen()) {
        spinUntil([&] { return !feedbackOnScreen(); }, 3);
        ADD_FAILURE() << "gone after " << sinceShow.elapsed() << " ms";
    }
}

TEST_P(TapFeedbackX11, TwoTapsKeepItUpUntilAfterTheSecond) {
    TapFeedback feedback(*scheduler_, *clock_, TapFeedback::systemEnvironment(*windowManager_, nullptr));
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::volumeUp});
    spinFor(0.6);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::volumeDown});
    // 1.2 s after the first tap its own hide would have ended the feedback; the second keeps it.
    spinFor(0.6);
    EXPECT_TRUE(feedback.isShowing());
    EXPECT_TRUE(feedbackOnScreen());
    EXPECT_TRUE(spinUntil([&] { return !feedback.isShowing(); }, 1.0));
    EXPECT_GE(sinceSecond.elapsed(), 850);
    spinFor(0.05);
    EXPECT_FALSE(feedbackOnScreen());
}

TEST_P(TapFeedbackX11, AClickOnTheCapsuleReachesTheWindowBelow) {
    TapFeedback feedback(*scheduler_, *clock_, TapFeedback::systemEnvironment(*windowManager_, nullptr));
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::desktopLeft});
    ASSERT_TRUE(spinUntil([&] { return feedbackOnScreen(); }, 3));
    // A screenshot of the whole desktop, to look at.
    QDir().mkpath(test::kUiGrabsDir);
    QProcess::execute("import",
                      {"-window", "root",
                       QString(test::kUiGrabsDir) + "/x11-feedback-" + (GetParam() ? "composited" : "plain") + ".png"});
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::desktopLeft}); // up again for its full time
    QProcess click;
    click.start("xdotool", {"mousemove", QString::number(centre().x()), QString::number(centre().y()), "click", "1"});
    ASSERT_TRUE(click.waitForFinished(5000));
    EXPECT_TRUE(spinUntil([&] { return below_.clicks > 0; }, 2)) << "the click did not reach the window below";
}

// Without a compositor the window is cut to the capsule's outline: on screen its ends are half circles to the
// pixel, and the pixels along the outline are the capsule's own colour, not darkened towards black.
TEST_P(TapFeedbackX11, WithoutACompositorTheCapsulesEndsAreRoundAndClean) {
    if (GetParam())
        GTEST_SKIP() << "with a compositor the capsule is painted over the screen, not cut out";
    TapFeedback feedback(*scheduler_, *clock_, TapFeedback::systemEnvironment(*windowManager_, nullptr));
    feedback.show(4, {3, 3}, ZoneAction{ActionKind::desktopLeft});
    ASSERT_TRUE(spinUntil([&] { return feedbackOnScreen(); }, 3));
    spinFor(0.1);
    const QRect window = feedback.panel()->geometry();
    XImage* shot = XGetImage(display_, DefaultRootWindow(display_), window.x(), window.y(), unsigned(window.width()),
                             unsigned(window.height()), AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    QDir().mkpath(test::kUiGrabsDir);
    QProcess::execute("import", {"-window", "root", QString(test::kUiGrabsDir) + "/x11-feedback-plain-ends.png"});
    auto at = [&](int x, int y) { return QColor::fromRgb(QRgb(XGetPixel(shot, x, y) & 0xffffff)); };
    // What lies below is green (0, 200, 0); the capsule is dark.
    auto inside = [&](int x, int y) { return at(x, y).green() < 120; };
    const double r = window.height() / 2.0;
    for (int y = 0; y < window.height(); ++y) {
        SCOPED_TRACE(y);
        const double dy = y + 0.5 - r;
        const double half = std::sqrt(std::max(0.0, r * r - dy * dy));
        // A pixel belongs to the capsule when its centre does.
        const int wantLeft = int(std::ceil(r - half - 0.5));
        const int wantRight = window.width() - 1 - wantLeft;
        int left = 0;
        while (left < window.width() && !inside(left, y))
            ++left;
        int right = window.width() - 1;
        while (right >= 0 && !inside(right, y))
            --right;
        EXPECT_NEAR(left, wantLeft, 1) << "left end";
        EXPECT_NEAR(right, wantRight, 1) << "right end";
        if (left >= right || left + 8 >= window.width() / 2)
            continue;
        // The outline's pixel against the capsule a little further in, in the same row.
        const QColor edge = at(left, y), body = at(left + 8, y);
        EXPECT_LE(std::abs(edge.red() - body.red()) + std::abs(edge.green() - body.green()) +
                      std::abs(edge.blue() - body.blue()),
                  12)
            << "outline " << edge.name().toStdString() << ", body " << body.name().toStdString();
    }
    XDestroyImage(shot);
}

INSTANTIATE_TEST_SUITE_P(Compositor, TapFeedbackX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithCompositor" : "WithoutCompositor"; });

} // namespace
} // namespace pelmix
