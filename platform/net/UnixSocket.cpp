/*
 * Connects a non-blocking Unix stream socket, trying again while the listener's queue is full.
 * connectUnixSocket() loops over connect() and uses wait() both to pause between attempts and to
 * await a connection in progress, so cancelFd can interrupt either. On failure the descriptor is
 * closed before returning; on success it passes to the caller.
 */
#include "platform/net/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelmix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetry = std::chrono::milliseconds(5);

// Waits for `fd` (-1: nothing) to show `events`, for `cancelFd`, or until `until`. 1: ready, 0: time is up, -1:
// cancelled.
int wait(int fd, short events, int cancelFd, Clock::time_point until) {
    for (;;) {
        // Rounded up, so 0.3 ms left waits 1 ms instead of spinning on a zero time-out. A time
        // already past gives 0, which still checks the descriptors once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(p, 2, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        // Cancellation wins when both are ready. Errors on cancelFd count as well, not just
        // readable data.
        if (p[1].revents)
            return -1;
        return ready > 0 ? 1 : 0;
    }
}

} // namespace

UnixConnection connectUnixSocket(const std::string& path, Clock::time_point deadline, int cancelFd) {
    using F = UnixConnection::Failure;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too: with Linux's 108 bytes, the longest path is 107.
    if (path.size() >= sizeof(address.sun_path))
        return {-1, F::refused, "the path is too long"};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {-1, F::refused, std::strerror(errno)};
    auto fail = [fd](F failure, int error = 0) {
        ::close(fd);
        return UnixConnection{-1, failure, error ? std::strerror(error) : ""};
    };
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            return {fd};
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN) {
            // Checked after an attempt, so even a deadline already past gets one try.
            if (Clock::now() >= deadline)
                return fail(F::timedOut);
            if (wait(-1, 0, cancelFd, std::min(deadline, Clock::now() + kRetry)) < 0)
                return fail(F::cancelled);
            continue;
        }
        if (error != EINPROGRESS)
            return fail(F::refused, error);
        const int ready = wait(fd, POLLOUT, cancelFd, deadline);
        if (ready <= 0)
            return fail(ready < 0 ? F::cancelled : F::timedOut);
        // Ready for writing only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int result = 0;
        socklen_t size = sizeof(result);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0)
            result = errno;
        return result == 0 ? UnixConnection{fd} : fail(F::refused, result);
    }
}

} // namespace pelmix
