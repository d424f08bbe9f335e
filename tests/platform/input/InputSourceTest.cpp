// The X11 input source against the headless desktop's X server, driven by xdotool and by keys of the server's
// own keyboard device, and without any display.
#include "platform/input/InputSource.h"
#include "engine/input/InputMonitor.h"
#include "engine/sensor/MachClock.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/EventLoop.h"
#include "fakes/TestPaths.h"
#include "platform/input/XInputEvents.h"
#include "platform/keys/KeySynthesizer.h"
#include "platform/session/Session.h"
#include "platform/session/SessionServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// Last: X11 defines macros (None, Bool, Status) that collide with names in the headers above.
#include <X11/Xlib.h>

namespace pelmix {
namespace {

const Session kX11{.kind = Session::Kind::x11, .xDisplay = true};

using Kind = InputMonitor::Kind;

// Qt's event loop on the test's thread, which the source's socket notifier needs.
class WithEventLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = new QCoreApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }

    // Runs the event loop until the condition holds or the deadline passes.
    static bool runUntil(const std::function<bool()>& condition, double seconds = 5.0) {
        return test::runEventLoopUntil(condition, seconds);
    }

    static inline int argc = 1;
    static inline char name[] = "pelmix_platform_tests";
    static inline char* argv[] = {name, nullptr};
    static inline QCoreApplication* app = nullptr;
};

// An unmanaged window of our own under the pointer, so that test clicks and wheel turns land on it and never
// reach the window manager (openbox switches desktops on a wheel turn over the root window) or another test.
class PointerPad {
public:
    PointerPad() : display_(XOpenDisplay(nullptr)) {
        if (!display_)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 40, 40, 200, 200, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display_, window_);
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, 100, 100);
        XSync(display_, False);
    }
    ~PointerPad() {
        if (!display_)
            return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    PointerPad(const PointerPad&) = delete;
    PointerPad& operator=(const PointerPad&) = delete;
    bool ready() const { return display_ != nullptr; }

private:
    Display* display_;
    Window window_ = 0;
};

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class InputSourceX11 : public WithEventLoop {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the X server";
        ASSERT_TRUE(pad.ready());
    }

    PointerPad pad;
};

TEST_F(InputSourceX11, InputArrivesWithItsKindAndArrivalTime) {
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        Kind kind;
        std::size_t count; // a press and a release both count
    };
    const std::vector<Case> cases{
        {"key of the keyboard", test::kDeviceKeys, {"Shift_L"}, Kind::key, 2},
        {"left click", "xdotool", {"click", "1"}, Kind::click, 2},
        {"right click", "xdotool", {"click", "3"}, Kind::click, 2},
        {"wheel down", "xdotool", {"click", "5"}, Kind::scroll, 2},
        {"wheel right", "xdotool", {"click", "7"}, Kind::scroll, 2},
        {"relative move", "xdotool", {"mousemove_relative", "--", "-3", "2"}, Kind::move, 1},
    };
    test::ScopedLogCapture capture;
    auto source = chooseInputSource(kX11);
    MonotonicClock clock;
    InputMonitor monitor(*source, clock);
    monitor.start();
    ASSERT_TRUE(monitor.isPrecise());
    EXPECT_TRUE(capture->entries().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = MachClock::now();
        ASSERT_TRUE(runTool(c.program, c.arguments));
        ASSERT_TRUE(runUntil([&] { return monitor.times({c.kind}, before, MachClock::now()).size() >= c.count; }));
        const double after = MachClock::now();
        for (double t : monitor.times({c.kind}, before, after)) {
            EXPECT_GE(t, before);
            EXPECT_LE(t, after);
        }
    }
}

// Keys a program makes up (xdotool's, and this program's own through the key synthesizer) come from the server's
// XTEST keyboard; media and volume keys work the machine. Neither shows typing, whatever device sends it. A key of
// the keyboard sent last is seen, so everything sent before it has been seen too.
TEST_F(InputSourceX11, KeysMadeUpByProgramsAndMediaKeysAreNoTyping) {
    struct Case {
        const char* name;
        std::function<bool()> send;
    };
    auto synthesizer = makeX11KeySynthesizer();
    const std::vector<Case> cases{
        {"xdotool's letter",
         [] {
             return runTool("xdotool", {"key", "a"});
         }},
        {"xdotool's volume up",
         [] {
             return runTool("xdotool", {"key", "XF86AudioRaiseVolume"});
         }},
        {"our own play / pause", [&] { return synthesizer->tap("XF86AudioPlay", 0); }},
        {"our own next track", [&] { return synthesizer->tap("XF86AudioNext", 0); }},
        {"our own workspace key", [&] { return synthesizer->tap("Right", kModControl | kModAlt); }},
        {"the keyboard's volume up", [] { return runTool(test::kDeviceKeys, {"XF86AudioRaiseVolume"}); }},
        {"the keyboard's mute and previous track",
         [] {
             return runTool(test::kDeviceKeys, {"XF86AudioMute", "XF86AudioPrev"});
         }},
    };
    auto source = chooseInputSource(kX11);
    MonotonicClock clock;
    InputMonitor monitor(*source, clock);
    monitor.start();
    ASSERT_TRUE(monitor.isPrecise());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = MachClock::now();
        ASSERT_TRUE(c.send());
        ASSERT_TRUE(runTool(test::kDeviceKeys, {"b"}));
        ASSERT_TRUE(runUntil([&] { return monitor.times({Kind::key}, before, MachClock::now()).size() >= 2; }));
        EXPECT_EQ(monitor.times({Kind::key}, before, MachClock::now()).size(), 2u) << "only the keyboard's b";
    }
}

TEST(XTestDevice, KnownByItsName) {
    for (const char* name : {"Virtual core XTEST keyboard", "Virtual core XTEST pointer", "Second XTEST keyboard"})
        EXPECT_TRUE(isXTestDevice(name)) << name;
    for (const char* name : {"Xvfb keyboard", "AT Translated Set 2 keyboard", "XTEST keyboard of mine", "",
                             "Virtual core keyboard", "Virtual core pointer"})
        EXPECT_FALSE(isXTestDevice(name)) << name;
}

TEST_F(InputSourceX11, IdleTimeRestartsWithInput) {
    auto source = chooseInputSource(kX11);
    const double before = MachClock::now();
    ASSERT_TRUE(runTool("xdotool", {"key", "shift"}));
    for (InputEventType type : {InputEventType::keyPress, InputEventType::motion}) {
        const std::optional<double> since = source->secondsSinceLast(type);
        ASSERT_TRUE(since.has_value());
        EXPECT_GE(*since, 0.0);
        EXPECT_LE(*since, MachClock::now() - before + 0.002); // the server counts whole milliseconds
    }
}

TEST_F(InputSourceX11, DisplayAccessMeansXInput2) {
    EXPECT_TRUE(chooseInputSource(kX11)->accessGranted());
}

// Under Wayland no client sees the events of others, those of X clients through Xwayland included: the source
// installs no stream, and with no compositor offering an idle time (none runs here) nothing is granted or known.
TEST_F(InputSourceX11, UnderAWaylandSessionNoStreamAndNoIdleTimeWithoutACompositor) {
    const Session wayland{.kind = Session::Kind::wayland, .family = Session::Family::kwin, .xDisplay = true};
    auto source = chooseInputSource(wayland);
    EXPECT_FALSE(source->install({InputEventType::keyPress}, [](const InputEvent&) {}));
    EXPECT_FALSE(source->accessGranted());
    EXPECT_FALSE(source->secondsSinceLast(InputEventType::keyPress).has_value());
    EXPECT_EQ(source->idleTimeSource(), "");
}

// The source on a private X server that then goes away: the connection breaks, the program runs on.
TEST_F(InputSourceX11, SurvivesTheServerGoingAway) {
    QProcess server;
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "64x64x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray number;
    ASSERT_TRUE(runUntil([&] {
        number += server.readAllStandardOutput();
        return number.contains('\n');
    }));
    const std::string display = ":" + number.trimmed().toStdString();
    auto source = chooseInputSource(kX11, display);
    int delivered = 0;
    ASSERT_TRUE(source->install({InputEventType::keyPress}, [&](const InputEvent&) { ++delivered; }));
    ASSERT_TRUE(source->secondsSinceLast(InputEventType::keyPress).has_value());
    server.kill();
    ASSERT_TRUE(server.waitForFinished(10000));
    // The dead connection's socket reads as end of file: the source notices, stops watching it, nothing exits.
    EXPECT_TRUE(runUntil([&] { return !source->accessGranted(); }));
    EXPECT_FALSE(source->secondsSinceLast(InputEventType::keyPress).has_value());
    EXPECT_EQ(delivered, 0);
    source->uninstall();
}

class InputSourceWithoutDisplay : public WithEventLoop {};

TEST_F(InputSourceWithoutDisplay, TheMonitorRunsOnWithoutEventTap) {
    auto source = chooseInputSource(kX11, ":65000"); // no such display
    EXPECT_FALSE(source->install({InputEventType::keyPress}, [](const InputEvent&) {}));
    EXPECT_FALSE(source->accessGranted());
    EXPECT_FALSE(source->secondsSinceLast(InputEventType::keyPress).has_value());

    test::ScopedLogCapture capture;
    MonotonicClock clock;
    InputMonitor monitor(*source, clock);
    monitor.start();
    EXPECT_FALSE(monitor.isPrecise());
    EXPECT_EQ(capture->messages("app"),
              std::vector<std::string>{"No event tap: tap filtering uses the system's last-input times"});
    EXPECT_TRUE(monitor.times({Kind::key, Kind::click, Kind::scroll, Kind::move}, 0, clock.now()).empty());
}

} // namespace
} // namespace pelmix
