// A Unix socket at a path that nobody serves. Connections are queued by the kernel and never read (a peer that
// accepts and never answers), or, `full`, the queue is filled at once so that no connection is taken at all (a peer
// that never accepts). Closing it refuses what waits.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace pelmix::test {

class SilentSocket {
public:
    SilentSocket(const std::string& path, bool full) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, full ? 0 : 8);
        // Connections of its own fill the queue the kernel keeps for the listener.
        for (int i = 0; full && i < 8; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const bool queued = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            fillers_.push_back(fd);
            if (!queued)
                break;
        }
    }
    ~SilentSocket() {
        ::close(listener_);
        for (int fd : fillers_)
            ::close(fd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    int listener() const { return listener_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
};

} // namespace pelmix::test
