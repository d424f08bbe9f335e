// The calibration window of the whole program under sway, natively (Qt's Wayland plugin, which has no window
// opacity): it shows when a calibration starts and goes when it ends, read from series of the compositor's
// screenshots of the screen's middle, and Qt never says it cannot set a window's opacity meanwhile.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "wayland/WaylandDesktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmix::e2e {
namespace {
namespace fs = std::filesystem;

// The middle of the first output, where the calibration's stages draw their content.
const QRect kMiddle(660, 290, 600, 500);

// The mean grey level (0–255) of a picture of the middle, or -1 without one.
double levelOf(const fs::path& file) {
    const QImage image(QString::fromStdString(file.string()));
    if (image.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            sum += qGray(image.pixel(x, y));
    return sum / ((image.height() + 1) / 2 * ((image.width() + 1) / 2));
}

std::string grim(const fs::path& file) {
    return "grim -t ppm -g '" + std::to_string(kMiddle.x()) + "," + std::to_string(kMiddle.y()) + " " +
           std::to_string(kMiddle.width()) + "x" + std::to_string(kMiddle.height()) + "' '" + file.string() + "'";
}

double middleNow(const fs::path& folder) {
    const fs::path file = folder / "now.ppm";
    run(grim(file) + " 2>/dev/null");
    return levelOf(file);
}

// Grey levels of the middle over the next `seconds`: one grim every `step` seconds, each its own process (one
// picture takes sway and grim longer than a frame of a fade on a busy machine), read in the order they started.
std::vector<double> burst(const fs::path& folder, double seconds, double step = 0.025) {
    const int count = static_cast<int>(seconds / step);
    std::string line;
    for (int i = 0; i < count; ++i)
        line += "(sleep " + std::to_string(i * step) + "; " + grim(folder / ("burst-" + std::to_string(i) + ".ppm")) +
                ") 2>/dev/null & ";
    run(line + "wait");
    std::vector<double> levels;
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("burst-" + std::to_string(i) + ".ppm");
        if (const double level = levelOf(file); level >= 0)
            levels.push_back(level);
        fs::remove(file);
    }
    return levels;
}

std::string shown(const std::vector<double>& levels) {
    std::string text;
    for (double level : levels)
        text += std::to_string(int(level)) + " ";
    return text;
}

TEST(CalibrationWayland, TheWindowShowsAndGoesWithoutAskingForAWindowOpacity) {
    const char* session = std::getenv("PELMIX_SESSION");
    if (!session || std::string(session) != "sway")
        GTEST_SKIP() << "needs the sway test desktop (PELMIX_SESSION=sway), whose screenshots grim takes";
    const fs::path pictures = waylandPictures();

    Program program;
    // Taps on record, so the settings window does not open at start.
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 0));
    ASSERT_TRUE(program.start({.arguments = {"--test-hooks"}, .scene = restingScene(90),
                               .environment = {{"QT_QPA_PLATFORM", ""}}}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled", 60));
    ASSERT_TRUE(program.waitForHooks());
    const double desktop = middleNow(pictures);
    ASSERT_GE(desktop, 0) << "no screenshot";

    // The first calibration makes the window; the second shows it again at once, so the fades fall within the
    // pictures taken right after each hook.
    ASSERT_TRUE(Program::sendHook("calibrate"));
    ASSERT_TRUE(poll([&] { return std::abs(middleNow(pictures) - desktop) > 10; }, 30)) << "no calibration window";
    ASSERT_TRUE(Program::sendHook("endCalibration"));
    ASSERT_TRUE(poll([&] { return std::abs(middleNow(pictures) - desktop) < 3; }, 30)) << "the window stayed";

    // From the desktop to the first stage over 0.25 s, then back over 0.2 s.
    ASSERT_TRUE(Program::sendHook("calibrate"));
    std::vector<double> in = burst(pictures, 1.0);
    in.insert(in.begin(), desktop);
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return s.value("calibrating", false); }, 15));
    run("grim '" + (pictures / "sway-calibration.png").string() + "' 2>/dev/null");
    ASSERT_TRUE(Program::sendHook("endCalibration"));
    std::vector<double> out = burst(pictures, 1.0);
    out.insert(out.begin(), in.back());
    ASSERT_TRUE(program.waitForStatus([](const Json& s) { return !s.value("calibrating", true); }, 15));

    EXPECT_GT(std::abs(in.back() - desktop), 10) << "the window never showed: " << shown(in);
    EXPECT_LT(std::abs(out.back() - desktop), 3) << "the window stayed: " << shown(out);
    // The levels in between, for the record: on a busy machine a picture takes sway and grim longer than a whole
    // fade, so frames of one are seldom caught (the fade itself is checked in the widget tests).
    ::testing::Test::RecordProperty("fadeIn", shown(in));
    ::testing::Test::RecordProperty("fadeOut", shown(out));
    EXPECT_EQ(program.countLog("does not support setting window opacity"), 0);
    // Not the exit status: the test build's leak check fails the exit with allocations made inside
    // libwayland-client and QtDBus.
    program.stop(SIGTERM, 10);
}

} // namespace
} // namespace pelmix::e2e
