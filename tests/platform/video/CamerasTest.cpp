#include "platform/video/Cameras.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

// A /dev with two capture nodes and a /proc whose processes hold descriptors: a process's fd entries are links
// to what it has open, as in the real /proc.
class CamerasTest : public ::testing::Test {
protected:
    CamerasTest() {
        fs::create_directories(dir / "dev");
        test::writeText(dir / "dev/video0", "");
        test::writeText(dir / "dev/video1", "");
        test::writeText(dir / "dev/videoX", "");
        test::writeText(dir / "dev/null", "");
        fs::create_directories(dir / "proc/self/fd");
        test::writeText(dir / "proc/uptime", "1 1");
    }

    void hold(const std::string& pid, const std::string& device) {
        fs::create_directories(dir / "proc" / pid / "fd");
        const int n = fdCount++;
        fs::create_symlink(dir / "dev" / device, dir / "proc" / pid / "fd" / std::to_string(n));
    }
    bool anyRunning() { return makeCameras((dir / "dev").string(), (dir / "proc").string())->anyRunning(); }

    test::TempDir dir;
    int fdCount = 3;
};

TEST_F(CamerasTest, NoDeviceOpenMeansNoCameraRunning) {
    hold("100", "null");
    hold("100", "videoX");
    EXPECT_FALSE(anyRunning());
}

TEST_F(CamerasTest, TheSecondCameraHeldOpenCounts) {
    hold("100", "null");
    hold("200", "video1");
    EXPECT_TRUE(anyRunning());
}

TEST_F(CamerasTest, ThisProgramsOwnDescriptorsDoNotCount) {
    hold(std::to_string(::getpid()), "video0");
    hold("self", "video0");
    EXPECT_FALSE(anyRunning());
}

TEST_F(CamerasTest, MissingFoldersMeanNoCamera) {
    EXPECT_FALSE(makeCameras((dir / "nodev").string(), (dir / "proc").string())->anyRunning());
    hold("100", "video0");
    EXPECT_FALSE(makeCameras((dir / "dev").string(), (dir / "noproc").string())->anyRunning());
    fs::remove(dir / "dev/video0");
    EXPECT_FALSE(anyRunning()); // the link now leads nowhere
}

} // namespace
} // namespace pelmix
