// The real program on screens of several sizes, each its own X server with a window manager: 1280×720,
// 1920×1080, 2560×1440, and 1920×1080 at twice the density (960×540 points). The settings window and the
// calibration window lie inside the screen with their frames, title bar included. A picture of each screen is
// saved under the build folder.
#include "bench/SyntheticTaps.h"
#include "e2e/Desktop.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelmix::e2e {
namespace {

struct ScreenCase {
    int width;
    int height;
    int scale;
};

std::string caseName(const ScreenCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.scale > 1 ? "-scale2" : "");
}

// An X server of the case's size with openbox on it, stopped by process id when the case ends.
class PrivateScreen {
public:
    explicit PrivateScreen(const ScreenCase& screen) {
        const auto displayFile = dir_.path() / "display";
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
        // -noreset: the server would otherwise start afresh when its last client leaves (the readiness probe below,
        // before openbox connected), dropping a client that connects meanwhile.
        xvfb_ = pidOf(run("(Xvfb -displayfd 3 -screen 0 " + size + " -nolisten tcp -noreset 3>'" +
                          displayFile.string() + "' >/dev/null 2>&1 & echo $!)"));
        poll([&] { return std::filesystem::exists(displayFile) && std::filesystem::file_size(displayFile) > 0; }, 10);
        std::ifstream in(displayFile);
        std::string number;
        in >> number;
        if (number.empty())
            return;
        display_ = ":" + number;
        openbox_ = pidOf(run("(HOME='" + dir_.path().string() + "' DISPLAY=" + display_ +
                             " openbox --sm-disable >/dev/null 2>&1 & echo $!)"));
        ready_ =
            poll([&] { return on("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 10);
    }
    ~PrivateScreen() {
        for (pid_t pid : {openbox_, xvfb_})
            if (pid > 0)
                ::kill(pid, SIGTERM);
    }
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }
    // A desktop tool's output on this screen.
    std::string on(const std::string& command) const { return run("DISPLAY=" + display_ + " " + command); }

private:
    static pid_t pidOf(const std::string& text) {
        try {
            return pid_t(std::stoi(text));
        } catch (...) {
            return -1;
        }
    }
    test::TempDir dir_;
    pid_t xvfb_ = -1;
    pid_t openbox_ = -1;
    std::string display_;
    bool ready_ = false;
};

// A window's frame on the screen: its own geometry grown by the frame the window manager put around it.
struct Frame {
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<Frame> frameOf(const PrivateScreen& screen, const std::string& id) {
    // xwininfo gives the window's place on the root window (xdotool's counts a reparenting frame twice).
    std::istringstream info(screen.on("xwininfo -id " + id));
    std::map<std::string, int> values;
    for (std::string line; std::getline(info, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        values[key] = std::atoi(line.substr(colon + 1).c_str());
    }
    if (!values.count("Width"))
        return std::nullopt;
    values["X"] = values["Absolute upper-left X"];
    values["Y"] = values["Absolute upper-left Y"];
    values["WIDTH"] = values["Width"];
    values["HEIGHT"] = values["Height"];
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    int extents[4] = {0, 0, 0, 0};
    const std::string property = screen.on("xprop -id " + id + " _NET_FRAME_EXTENTS");
    if (const auto at = property.find('='); at != std::string::npos)
        std::sscanf(property.c_str() + at + 1, " %d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]);
    Frame frame;
    frame.left = values["X"] - extents[0];
    frame.top = values["Y"] - extents[2];
    frame.right = values["X"] + values["WIDTH"] + extents[1];
    frame.bottom = values["Y"] + values["HEIGHT"] + extents[3];
    return frame;
}

std::vector<std::string> visibleTitled(const PrivateScreen& screen, const std::string& title) {
    std::istringstream lines(screen.on("xdotool search --onlyvisible --name '^" + title + "$'"));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

class ScreenSizesE2E : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenSizesE2E, EveryWindowLiesInsideTheScreen) {
    const ScreenCase c = GetParam();
    PrivateScreen screen(c);
    ASSERT_TRUE(screen.ready()) << "no X server with a window manager at " << caseName(c);
    Program program;
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    std::map<std::string, std::string> environment = {
        {"DISPLAY", screen.display()}, {"XDG_CONFIG_HOME", (program.dataDir().parent_path() / "config").string()}};
    if (c.scale > 1)
        environment["QT_SCALE_FACTOR"] = std::to_string(c.scale);
    ASSERT_TRUE(program.start(
        {.arguments = {"--settings", "--test-hooks"}, .scene = restingScene(90), .environment = environment}));
    ASSERT_TRUE(program.waitForLog("Test hooks enabled"));
    ASSERT_TRUE(program.waitForHooks());

    auto expectInside = [&](const std::string& title) {
        SCOPED_TRACE(title);
        std::vector<std::string> ids;
        ASSERT_TRUE(poll([&] { return (ids = visibleTitled(screen, title)).size() == 1; }, 20)) << "not shown";
        // The window manager frames and places a new window a moment after it maps.
        std::optional<Frame> frame;
        poll(
            [&] {
                frame = frameOf(screen, ids[0]);
                return frame && frame->left >= 0 && frame->top >= 0 && frame->right <= c.width &&
                       frame->bottom <= c.height;
            },
            5);
        ASSERT_TRUE(frame);
        EXPECT_GE(frame->left, 0);
        EXPECT_GE(frame->top, 0) << "the title bar is on the screen";
        EXPECT_LE(frame->right, c.width);
        EXPECT_LE(frame->bottom, c.height);
    };
    const std::filesystem::path pictures = test::kE2EGrabsDir;
    std::filesystem::create_directories(pictures);
    auto picture = [&](const std::string& what) {
        screen.on("import -window root '" + (pictures / ("screen-" + caseName(c) + "-" + what + ".png")).string() +
                  "'");
    };

    expectInside("Pelmix");
    picture("settings");
    ASSERT_TRUE(Program::sendHook("calibrate"));
    expectInside("Pelmix Calibration");
    picture("calibration");
    ASSERT_TRUE(Program::sendHook("endCalibration"));
    EXPECT_TRUE(program.stop(SIGTERM, 10).has_value());
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenSizesE2E,
                         ::testing::Values(ScreenCase{1280, 720, 1}, ScreenCase{1920, 1080, 1},
                                           ScreenCase{2560, 1440, 1}, ScreenCase{1920, 1080, 2}),
                         [](const auto& info) {
                             std::string name = caseName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace pelmix::e2e
