// The calibration window of the real program on the headless desktop: "calibrate" over the test hooks puts a
// window over the whole screen that has the keyboard, Escape ends the calibration, and a calibration started at
// once after one ended still shows the window.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <gtest/gtest.h>

namespace pelmix::e2e {
namespace {

class CalibrationWindowE2E : public ::testing::Test {
protected:
    Program program;
    Store store{program.dataDir()};

    void launch() {
        store.save(synthetic::dataset(Grid{2, 2}, 8, 0));
        ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(90)}));
        ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
        ASSERT_TRUE(program.waitForHooks());
    }
    bool calibrating(bool on) {
        return program.waitForStatus([on](const Json& s) { return s.value("calibrating", !on) == on; }, 15).has_value();
    }
    // The id of the visible calibration window, or "".
    static std::string calibrationWindow() {
        const auto ids = windowsTitled("Pelmix Calibration");
        return ids.empty() ? std::string() : ids.front();
    }
};

TEST_F(CalibrationWindowE2E, CalibrateShowsAFullScreenActiveWindowAndEscapeEndsIt) {
    launch();
    ASSERT_TRUE(Program::sendHook("calibrate"));
    ASSERT_TRUE(calibrating(true));
    std::string id;
    ASSERT_TRUE(poll([&] { return !(id = calibrationWindow()).empty(); }, 10)) << "no calibration window";
    EXPECT_TRUE(poll([&] { return trimmed(run("xdotool getactivewindow")) == id; }, 10)) << "not the active window";
    const std::string geometry = run("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 1920x1080"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;

    run("xdotool key Escape");
    EXPECT_TRUE(calibrating(false));
    EXPECT_TRUE(poll([] { return calibrationWindow().empty(); }, 10)) << "the window stayed up";

    // Ended and at once started again: the fade-out of the first must not hide the second.
    ASSERT_TRUE(Program::sendHook("calibrate"));
    ASSERT_TRUE(calibrating(true));
    ASSERT_TRUE(Program::sendHook("endCalibration"));
    ASSERT_TRUE(Program::sendHook("calibrate"));
    ASSERT_TRUE(calibrating(true));
    // The window must stay up well past the first calibration's 0.2 s fade-out: it never disappears meanwhile.
    EXPECT_FALSE(poll([] { return calibrationWindow().empty(); }, 1.0)) << "the new calibration's window was hidden";
}

} // namespace
} // namespace pelmix::e2e
