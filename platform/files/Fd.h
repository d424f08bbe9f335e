// Closes a file descriptor when it goes out of scope.
#pragma once

#include <unistd.h>

namespace pelmix {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    // Hands the descriptor over; it is no longer closed here.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

} // namespace pelmix
