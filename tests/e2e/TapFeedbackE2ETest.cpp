// The tap feedback of the real program on the headless desktop: a recognised tap puts its capsule on the tapped
// zone, and nothing of it stays on screen once its time is over.
#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelmix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class TapFeedbackE2E : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "needs the headless desktop's X server";
    }
    void TearDown() override {
        if (display_)
            XCloseDisplay(display_);
    }

    // The screen's pixels in a strip around `x`, `y`.
    std::vector<unsigned long> strip(int x, int y) {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x - 40, y - 3, 80, 6, AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 80; ++i)
                out.push_back(XGetPixel(image, i, j) & 0xffffff);
        XDestroyImage(image);
        return out;
    }

    // Polls the strip until `changed` says so, for at most `seconds`.
    bool waitFor(int x, int y, const std::vector<unsigned long>& before, bool changed, double seconds) {
        const auto start = Clock::now();
        while (since(start) < seconds) {
            if ((strip(x, y) != before) == changed)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Display* display_ = nullptr;
    Program program;
};

TEST_F(TapFeedbackE2E, ARecognisedTapShowsItsCapsuleOnTheZoneForItsTime) {
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(60)}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled", 30));
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the bus needs a moment before the first signal

    // The first zone of 2×2 (Desktop Left) on the 1920×1080 screen: its centre is a quarter across and down.
    const Screen* screen = DefaultScreenOfDisplay(display_);
    const int x = WidthOfScreen(screen) / 4, y = HeightOfScreen(screen) / 4;
    const auto before = strip(x, y);
    ASSERT_FALSE(before.empty());

    const auto sent = Clock::now();
    ASSERT_TRUE(Program::sendHook("tap", "z0"));
    ASSERT_TRUE(waitFor(x, y, before, true, 3)) << "no feedback at the zone";
    const auto shown = Clock::now();
    ASSERT_TRUE(program.waitForLog("Zone z0 ("));
    // Up for its 0.85 s, then faded out within 0.2 s more.
    EXPECT_TRUE(waitFor(x, y, before, false, 2)) << "still on screen " << since(shown) << " s after it appeared";
    // Measured from the tap sent: the program cannot have shown it earlier, however late this test saw it.
    EXPECT_GE(since(sent), 0.85) << "gone too early";
    EXPECT_LE(since(shown), 1.3) << "gone too late";
    // The opposite zone was never touched.
    EXPECT_EQ(program.countLog("Zone z3 ("), 0);
}

} // namespace
} // namespace pelmix::e2e
