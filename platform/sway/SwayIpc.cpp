/*
 * Carries requests to sway over one kept Unix socket and turns the replies into JSON or an error
 * text. A command goes through request, which calls exchange, and calls it again when a reused
 * connection gave no reply byte. exchange connects if needed, sends the framed message and reads
 * until the matching reply, with poll bounding each wait by the deadline and cancelFd_. The calls
 * share fd_: -1 means no connection, and a failure within the stream resets it so that the next
 * request reconnects. Nothing here locks, so calls on one object must not overlap.
 */
#include "platform/sway/SwayIpc.h"

#include "platform/net/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmix {
namespace {

using Clock = SwayIpc::Clock;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 + 4 + 4 = 14 bytes; kMagic is a list of chars without a closing zero, so its sizeof is 6.
constexpr std::size_t kHeader = sizeof(kMagic) + 2 * sizeof(std::uint32_t);
// Events carry the high bit in their type; they arrive only after a subscription, which this client never makes.
constexpr std::uint32_t kEventBit = 0x80000000u;

// Rounds up, so 0.4 ms left becomes a 1 ms poll instead of a zero timeout that would report the
// deadline early. The cap keeps the cast within int, and a passed deadline gives 0, not a negative
// value, which poll takes as waiting forever.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

enum class Wait { ready, timedOut, cancelled, failed };

// Waits until `fd` shows `events`, `cancelFd` becomes readable, or `deadline` passes.
Wait waitFor(int fd, short events, int cancelFd, Clock::time_point deadline) {
    for (;;) {
        // poll skips a negative descriptor and leaves its revents 0, so a cancelFd of -1 means no
        // cancelling. The time left is computed anew on each pass, so signals don't stretch the
        // wait.
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(p, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Wait::failed;
        if (p[1].revents)
            return Wait::cancelled;
        return ready == 0 ? Wait::timedOut : Wait::ready;
    }
}

} // namespace

SwayIpc::SwayIpc(std::string socketPath, double requestSeconds, int cancelFd)
    : socketPath_(std::move(socketPath)), requestSeconds_(requestSeconds), cancelFd_(cancelFd) {
    if (socketPath_.empty())
        if (const char* env = std::getenv("SWAYSOCK"))
            socketPath_ = env;
}

SwayIpc::~SwayIpc() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The length counts only the payload: 7 payload bytes give a 21-byte message whose length field is
// 7.
std::string SwayIpc::frame(std::uint32_t type, const std::string& payload) {
    std::string bytes(kMagic, sizeof(kMagic));
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes.append(reinterpret_cast<const char*>(&type), sizeof(type));
    return bytes + payload;
}

// Counts open brackets outside strings and stops at the first one past the limit: with levels 1,
// [[1]] reaches depth 2 at its second bracket and gives true, while ["["] stays at 1 and gives
// false.
bool SwayIpc::nestsDeeperThan(const std::string& text, int levels) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > levels)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// `what` is a verb phrase: "answer" with a bound of 2 gives "sway did not answer within 2 s".
std::string SwayIpc::timeout(const char* what) const {
    char bound[32];
    std::snprintf(bound, sizeof(bound), "%g", requestSeconds_);
    return std::string("sway did not ") + what + " within " + bound + " s";
}

std::optional<std::string> SwayIpc::connect(Clock::time_point deadline) {
    if (fd_ >= 0)
        return std::nullopt;
    if (socketPath_.empty())
        return "no sway socket (SWAYSOCK is not set)";
    const UnixConnection connection = connectUnixSocket(socketPath_, deadline, cancelFd_);
    switch (connection.failure) {
    case UnixConnection::Failure::none:
        // From here this object owns the descriptor; the destructor or a failed exchange closes
        // it.
        fd_ = connection.fd;
        return std::nullopt;
    case UnixConnection::Failure::timedOut:
        return timeout("accept the connection");
    case UnixConnection::Failure::cancelled:
        return "the request to sway was cancelled";
    case UnixConnection::Failure::refused:
        break;
    }
    return "cannot connect to sway at " + socketPath_ + ": " + connection.error;
}

SwayIpc::Reply SwayIpc::request(std::uint32_t type, const std::string& payload) {
    return request(type, payload,
                   Clock::now() +
                       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(requestSeconds_)));
}

SwayIpc::Reply SwayIpc::request(std::uint32_t type, const std::string& payload, Clock::time_point deadline) {
    // Several requests may share one deadline; once it has passed, nothing more is sent and an
    // open connection is kept.
    if (Clock::now() >= deadline)
        return timeout("answer");
    // A kept connection that sway closed meanwhile (it restarted, or dropped an idle client) fails before any byte
    // of a reply comes: that request was never read, so it goes once more on a new connection.
    const bool reused = fd_ >= 0;
    auto reply = exchange(type, payload, deadline);
    // A first try that timed out has no time left for a second.
    if (reused && !reply.answered && Clock::now() < deadline)
        reply = exchange(type, payload, deadline);
    // `result` is a member, which a plain return would copy; the move spares copying the whole
    // JSON tree.
    return std::move(reply.result);
}

SwayIpc::Exchange SwayIpc::exchange(std::uint32_t type, const std::string& payload, Clock::time_point deadline) {
    // A failed connect leaves no descriptor open, so this returns without going through `fail`.
    if (auto error = connect(deadline))
        return {*error, false};
    std::string error;
    bool answered = false;
    // A failed exchange leaves the stream at an unknown place: the next request starts on a new connection.
    auto fail = [&]() -> Exchange {
        ::close(fd_);
        // Without the -1, connect would take the closed descriptor for a live connection.
        fd_ = -1;
        return {error, answered};
    };
    // True when the socket is ready; otherwise false, with `error` filled in for `fail` to return.
    auto waited = [&](short events, const char* what) {
        switch (waitFor(fd_, events, cancelFd_, deadline)) {
        case Wait::ready:
            return true;
        case Wait::timedOut:
            error = timeout(what);
            break;
        case Wait::cancelled:
            error = "the request to sway was cancelled";
            break;
        case Wait::failed:
            error = std::string("poll: ") + std::strerror(errno);
            break;
        }
        return false;
    };
    const std::string bytes = frame(type, payload);
    for (std::size_t done = 0; done < bytes.size();) {
        // MSG_NOSIGNAL: a compositor that went away is an error text here, not a SIGPIPE.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // Waiting happens only on EAGAIN, so the deadline and cancelFd_ take effect only with a
        // non-blocking descriptor.
        if (sent < 0 && errno == EAGAIN) {
            if (!waited(POLLOUT, "take the request"))
                return fail();
            continue;
        }
        if (sent < 0) {
            error = std::string("write: ") + std::strerror(errno);
            return fail();
        }
        // send may take only part of the bytes; the next pass goes on from `done`.
        done += static_cast<std::size_t>(sent);
    }
    // Reads exactly `size` bytes into `out` before the deadline.
    auto readAll = [&](char* out, std::size_t size) {
        while (size > 0) {
            const ssize_t got = ::read(fd_, out, size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN) {
                if (!waited(POLLIN, "answer"))
                    return false;
                continue;
            }
            if (got <= 0) {
                error = got == 0 ? "sway closed the connection" : std::string("read: ") + std::strerror(errno);
                return false;
            }
            // Set by the first byte, even of a header that is cut short later, which rules out a
            // second try in request.
            answered = true;
            out += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    };
    for (;;) {
        char header[kHeader];
        if (!readAll(header, kHeader))
            return fail();
        if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
            error = "the sway socket answered without the i3-ipc framing";
            return fail();
        }
        std::uint32_t length = 0, replyType = 0;
        std::memcpy(&length, header + sizeof(kMagic), sizeof(length));
        std::memcpy(&replyType, header + sizeof(kMagic) + sizeof(length), sizeof(replyType));
        // Checked before the body is allocated, as the length comes from the other side.
        if (length > kLargestReply) {
            error = "sway's reply is " + std::to_string(length) + " bytes long, over this program's limit of " +
                    std::to_string(kLargestReply) + " bytes";
            return fail();
        }
        std::string body(length, '\0');
        if (!readAll(body.data(), length))
            return fail();
        // The event's body has been read already, so the stream stands at the next header.
        if (replyType & kEventBit)
            continue;
        if (replyType != type) {
            error = "sway answered request " + std::to_string(type) + " with type " + std::to_string(replyType);
            return fail();
        }
        // The whole message has been consumed by now, so this return and the ones below keep the
        // connection open for the next request.
        if (nestsDeeperThan(body, kDeepestReply))
            return {"sway's reply nests deeper than this program's limit of " + std::to_string(kDeepestReply) +
                        " levels",
                    true};
        auto json = nlohmann::json::parse(body, nullptr, false);
        if (json.is_discarded())
            return {std::string("sway's reply is not JSON"), true};
        return {std::move(json), true};
    }
}

std::optional<std::string> SwayIpc::command(const std::string& commands) {
    return command(commands, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(requestSeconds_)));
}

// Reports the first entry that failed: success true followed by success false with error "x" gives
// "x". An empty list counts as success.
std::optional<std::string> SwayIpc::command(const std::string& commands, Clock::time_point deadline) {
    auto reply = request(runCommand, commands, deadline);
    if (auto* error = std::get_if<std::string>(&reply))
        return *error;
    // One object per command: {"success": true} or {"success": false, "error": "..."}.
    const auto& results = std::get<nlohmann::json>(reply);
    if (!results.is_array())
        return "sway's answer to a command is not a list";
    for (const auto& result : results) {
        const auto success = result.is_object() ? result.find("success") : result.end();
        if (!result.is_object() || success == result.end() || !success->is_boolean())
            return "sway's answer to a command has no \"success\" of true or false";
        if (success->get<bool>())
            continue;
        const auto error = result.find("error");
        return error != result.end() && error->is_string() ? error->get<std::string>()
                                                           : "sway refused the command: " + commands;
    }
    return std::nullopt;
}

} // namespace pelmix
