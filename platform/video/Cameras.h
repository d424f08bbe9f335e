// Whether any video capture device (V4L2, /dev/video*) is open in some process.
#pragma once

#include <memory>
#include <string>

namespace pelmix {

class Cameras {
public:
    Cameras() = default;
    Cameras(const Cameras&) = delete;
    Cameras& operator=(const Cameras&) = delete;
    virtual ~Cameras() = default;

    // True when some process other than this one holds a video capture device open.
    virtual bool anyRunning() = 0;
};

// Devices are the "video<N>" entries of `devRoot`, their users found through the fd links of `procRoot`/<pid>/fd.
std::unique_ptr<Cameras> makeCameras(const std::string& devRoot = "/dev", const std::string& procRoot = "/proc");

} // namespace pelmix
