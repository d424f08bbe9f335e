#include "platform/video/Cameras.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <utility>

namespace pelmix {
namespace {

namespace fs = std::filesystem;
using FileKey = std::pair<dev_t, ino_t>;

// Calls `visit` for each entry of `folder`; a folder that cannot be read, or stops being readable, ends the walk
// quietly.
template <class Visit> void forEachEntry(const fs::path& folder, Visit visit) {
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    while (!error && it != end) {
        if (visit(*it))
            return;
        it.increment(error);
    }
}

bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A V4L2 node that says it cannot capture (metadata, output, codec nodes) is no camera. A node that does not answer
// the query is kept: it might be one.
bool mayCapture(const std::string& path, const struct stat& info) {
    if (!S_ISCHR(info.st_mode))
        return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    v4l2_capability caps{};
    const bool answered = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!answered)
        return true;
    const std::uint32_t which = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (which & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

class V4l2Cameras final : public Cameras {
public:
    V4l2Cameras(std::string devRoot, std::string procRoot)
        : devRoot_(std::move(devRoot)), procRoot_(std::move(procRoot)) {}

    bool anyRunning() override {
        const auto devices = captureDevices();
        if (devices.empty())
            return false;
        const std::string self = std::to_string(::getpid());
        bool found = false;
        forEachEntry(procRoot_, [&](const fs::directory_entry& process) {
            const std::string pid = process.path().filename().string();
            if (!isNumber(pid) || pid == self)
                return false;
            // Other users' descriptors are not readable; a process that ended meanwhile is passed over.
            forEachEntry(process.path() / "fd", [&](const fs::directory_entry& fd) {
                struct stat info {};
                found = ::stat(fd.path().c_str(), &info) == 0 && devices.count({info.st_dev, info.st_ino});
                return found;
            });
            return found;
        });
        return found;
    }

private:
    std::set<FileKey> captureDevices() const {
        static const std::regex name("video[0-9]+");
        std::set<FileKey> out;
        forEachEntry(devRoot_, [&](const fs::directory_entry& entry) {
            struct stat info {};
            if (std::regex_match(entry.path().filename().string(), name) && ::stat(entry.path().c_str(), &info) == 0 &&
                mayCapture(entry.path().string(), info))
                out.insert({info.st_dev, info.st_ino});
            return false;
        });
        return out;
    }

    std::string devRoot_;
    std::string procRoot_;
};

} // namespace

std::unique_ptr<Cameras> makeCameras(const std::string& devRoot, const std::string& procRoot) {
    return std::make_unique<V4l2Cameras>(devRoot, procRoot);
}

} // namespace pelmix
