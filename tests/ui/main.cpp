// The widget tests share one QApplication. Unit suites draw on the offscreen platform; suites named ...X11... put
// real windows on the headless desktop's X server. CTest runs each case in its own process, so the platform is
// chosen from the case's filter.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

bool wantsX11(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--gtest_filter=", 0) == 0)
            return arg.find("X11") != std::string::npos && arg.find("-*X11") == std::string::npos;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before gtest takes its flags out of argv.
    const bool x11 = wantsX11(argc, argv) && std::getenv("DISPLAY");
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; give it one of ours rather than warn on every run.
        const auto dir = std::filesystem::temp_directory_path() / ("pelmix-ui-tests-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", dir.string().c_str());
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
