/*
 * Connects to the compositor and waits for its answers, both against a deadline on the steady
 * clock, which changes of the system time do not move. connectWaylandDisplay() works out the
 * socket path, connects the socket itself and hands libwayland the finished descriptor.
 * roundtripWithin() then replaces libwayland's blocking wait with its own poll loop.
 */
#include "platform/wayland/WaylandDisplay.h"

#include "platform/net/UnixSocket.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace pelmix {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string inSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g s", seconds);
    return text;
}

} // namespace

wl_display* connectWaylandDisplay(double seconds, std::string* problem) {
    // A descriptor handed down is connected already.
    if (const char* handed = std::getenv("WAYLAND_SOCKET"); handed && *handed) {
        // libwayland reads the variable itself and unsets it, so a later call goes by
        // WAYLAND_DISPLAY. `seconds` plays no part here, as there is no connecting to wait for.
        wl_display* display = wl_display_connect(nullptr);
        if (!display && problem)
            *problem = "the Wayland socket handed down (WAYLAND_SOCKET) does not work";
        return display;
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::string path = name && *name ? name : "wayland-0";
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) {
            if (problem)
                *problem = "XDG_RUNTIME_DIR is not set, so the Wayland display " + path + " cannot be found";
            return nullptr;
        }
        // "wayland-1" with the runtime directory /run/user/1000 gives /run/user/1000/wayland-1.
        path = std::string(runtime) + "/" + path;
    }
    const UnixConnection connection = connectUnixSocket(path, after(seconds));
    if (connection.failure != UnixConnection::Failure::none) {
        if (problem)
            *problem = connection.failure == UnixConnection::Failure::timedOut
                           ? "the Wayland display " + path + " did not accept the connection within " +
                                 inSeconds(seconds)
                           : "cannot connect to the Wayland display " + path + ": " + connection.error;
        return nullptr;
    }
    // libwayland waits on the descriptor itself and takes it over (closing it also when it fails).
    ::fcntl(connection.fd, F_SETFL, ::fcntl(connection.fd, F_GETFL) & ~O_NONBLOCK);
    wl_display* display = wl_display_connect_to_fd(connection.fd);
    if (!display && problem)
        *problem = "the Wayland display " + path + " cannot be used";
    return display;
}

bool roundtripWithin(wl_display* display, double seconds) {
    if (!display || wl_display_get_error(display) != 0)
        return false;
    // The listener writes to this local through its address, so the callback must be destroyed
    // before the function returns.
    bool synced = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener listener{[](void* done, wl_callback*, uint32_t) {
        *static_cast<bool*>(done) = true;
    }};
    wl_callback_add_listener(callback, &listener, &synced);
    const auto deadline = after(seconds);
    while (!synced) {
        // Events already queued may include the answer; polling then would wait for bytes that
        // need not come.
        if (wl_display_dispatch_pending(display) < 0 || synced)
            break;
        // Nonzero means events were queued meanwhile, so they are handled first. After success,
        // each way on must either read or cancel the read.
        if (wl_display_prepare_read(display) != 0)
            continue;
        // Sends the sync request; without it the compositor would have nothing to answer.
        wl_display_flush(display);
        // Rounded up, so 0.4 ms left polls for 1 ms instead of spinning with 0. Once the deadline
        // has passed, `ready` is 0 and counts as a timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30))) : 0;
        if (ready < 0 && errno == EINTR) {
            // A signal does not extend the wait: the next pass computes the time left from the
            // same deadline.
            wl_display_cancel_read(display);
            continue;
        }
        if (ready <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) != 0)
            break;
    }
    wl_callback_destroy(callback); // an answer that comes later finds no listener
    return synced;
}

} // namespace pelmix
