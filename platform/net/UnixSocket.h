// Connecting to a Unix stream socket with a deadline. A blocking connect() to a listener whose queue of connections
// is full (a peer that never accepts) waits until the peer goes; a non-blocking one fails with EAGAIN and offers
// nothing to wait on, so it is tried again every few milliseconds until the deadline.
#pragma once

#include <chrono>
#include <string>

namespace pelmix {

struct UnixConnection {
    enum class Failure { none, timedOut, cancelled, refused };
    int fd = -1; // connected, non-blocking and close-on-exec; -1 on failure
    Failure failure = Failure::none;
    std::string error; // what the system said, for `refused`
};

// Connects to the socket at `path` before `deadline`; `cancelFd`, when given, ends the wait once it is readable.
UnixConnection connectUnixSocket(const std::string& path, std::chrono::steady_clock::time_point deadline,
                                 int cancelFd = -1);

} // namespace pelmix
