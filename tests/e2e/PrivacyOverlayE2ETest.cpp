// Privacy Guard's overlay against the desktop's window manager (openbox, or the one PELMIX_WM names): whatever
// window is open, opens, raises itself or has the focus, nothing of it shows while the guard is on, and the
// keyboard focus stays where it was.
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "fakes/TestPaths.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

// Last: X11's macros collide with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelmix::e2e {
namespace {

// A colour the overlay never draws: its veil darkens whatever is behind it and its card is white, grey, green
// and orange.
constexpr unsigned long kProbeColour = 0xff00ff;
constexpr const char* kProbeColourText = "ff00ff";

enum class Moment { openedBefore, openedWhileOn, focusedAtSwitchOn };

struct Row {
    const char* kind; // the probe window's --kind
    Moment moment;
};

std::string describe(const Row& row) {
    const char* moments[] = {"opened before the guard", "opened while on", "focused when the guard goes on"};
    return std::string(row.kind) + ", " + moments[static_cast<int>(row.moment)];
}

// The whole root window as it is on screen, read back from the X server.
class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (display_)
            XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool open() const { return display_ != nullptr; }

    // How many pixels of every screen show `colour`.
    long pixelsOf(unsigned long colour) {
        const ::Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, root, &attributes);
        XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return -1;
        long count = 0;
        for (int y = 0; y < image->height; ++y) {
            if (image->bits_per_pixel == 32) {
                // The common case, read directly: a look at the screen stays quick under the sanitizers.
                const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
                for (int x = 0; x < image->width; ++x)
                    count += (row[x] & 0xffffff) == colour;
            } else {
                for (int x = 0; x < image->width; ++x)
                    count += (XGetPixel(image, x, y) & 0xffffff) == colour;
            }
        }
        XDestroyImage(image);
        return count;
    }

    // The window holding the keyboard focus.
    ::Window focus() {
        ::Window window = 0;
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        return window;
    }

private:
    Display* display_;
};

class PrivacyOverlayE2E : public ::testing::Test {
protected:
    Program program;
    Screen screen;

    void SetUp() override {
        ASSERT_TRUE(screen.open());
        ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(300)}));
        ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
        ASSERT_TRUE(program.waitForHooks());
    }
    void TearDown() override { program.stop(SIGKILL); }

    bool clean() { return screen.pixelsOf(kProbeColour) == 0; }

    // True when `accept` holds on every look for `seconds` (the window manager acts in its own time).
    template <class F> bool holds(F accept, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!accept())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return accept();
    }

    std::unique_ptr<ChildProcess> openProbe(const Row& row, const std::string& title) {
        auto started =
            ChildProcess::start(test::kProbeWindow, {"--class", "PelmixProbe", "--title", title, "--kind", row.kind,
                                                     "--colour", kProbeColourText, "--lifetime", "30"});
        if (!std::holds_alternative<std::unique_ptr<ChildProcess>>(started))
            return nullptr;
        auto probe = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
        // Mapped and drawn: its colour is on the screen, or (opened while on) its window is viewable.
        if (waitForWindows(title, 1, 10).size() != 1)
            return nullptr;
        return probe;
    }

    void switchGuard(bool on) {
        ASSERT_TRUE(Program::sendHook("guard"));
        ASSERT_TRUE(program.waitForStatus([on](const Json& s) { return s.value("guardActive", !on) == on; }));
    }
};

TEST_F(PrivacyOverlayE2E, NoWindowShowsThroughTheOverlayAndTheFocusStaysBehindIt) {
    const std::vector<Row> rows = {
        {"normal", Moment::openedBefore},          {"normal", Moment::openedWhileOn},
        {"normal", Moment::focusedAtSwitchOn},     {"above", Moment::openedBefore},
        {"above", Moment::openedWhileOn},          {"above", Moment::focusedAtSwitchOn},
        {"fullscreen", Moment::openedBefore},      {"fullscreen", Moment::openedWhileOn},
        {"fullscreen", Moment::focusedAtSwitchOn}, {"override", Moment::openedBefore},
        {"override", Moment::openedWhileOn},
    };
    const char* wm = std::getenv("PELMIX_WM");
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row) + " on " + (wm ? wm : "openbox"));
        const std::string title = "Probe " + std::to_string(index++);
        std::unique_ptr<ChildProcess> probe;
        ::Window focused = 0;
        if (row.moment != Moment::openedWhileOn) {
            probe = openProbe(row, title);
            ASSERT_TRUE(probe);
            ASSERT_TRUE(poll([&] { return !clean(); }, 10)) << "the probe window shows before the guard";
            if (row.moment == Moment::focusedAtSwitchOn) {
                run("xdotool search --name '^" + title + "$' windowactivate --sync");
                ASSERT_TRUE(poll([&] { return trimmed(run("xdotool getwindowfocus getwindowname")) == title; }, 10));
                focused = screen.focus();
            }
        }
        switchGuard(true);
        ASSERT_EQ(waitForWindows("Privacy Guard", 1, 10).size(), 1u);
        if (row.moment == Moment::openedWhileOn) {
            probe = openProbe(row, title);
            ASSERT_TRUE(probe);
            // Shown and brought forward, as a meeting that wants attention would be.
            if (std::string(row.kind) != "override")
                run("xdotool search --name '^" + title + "$' windowactivate");
            run("xdotool search --name '^" + title + "$' windowraise");
        }
        // Every pixel belongs to the overlay once it has faded in, and stays so.
        EXPECT_TRUE(poll([&] { return clean(); }, 5) && holds([&] { return clean(); }, 1.0))
            << screen.pixelsOf(kProbeColour) << " pixels of the window show";
        if (row.moment == Moment::focusedAtSwitchOn) {
            EXPECT_EQ(screen.focus(), focused) << "the keyboard focus stays with the window behind the overlay";
        }
        switchGuard(false);
        probe.reset();
        ASSERT_TRUE(poll([&] { return windowsTitled(title).empty() && windowsTitled("Privacy Guard").empty(); }, 10));
    }

    // A click anywhere still ends the guard.
    switchGuard(true);
    ASSERT_EQ(waitForWindows("Privacy Guard", 1, 10).size(), 1u);
    run("xdotool mousemove 40 40 click 1");
    EXPECT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("guardActive", true); }, 10));
}

} // namespace
} // namespace pelmix::e2e
