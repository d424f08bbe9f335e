#include "platform/session/SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pelmix {
namespace {

using Clock = SwayIpc::Clock;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof(kMagic) + 2 * sizeof(std::uint32_t);
// Sway's whole tree with a few hundred windows is well under this; a larger length is not a reply of sway's.
constexpr std::uint32_t kLargestReply = 64u << 20;
// Events carry the high bit in their type; they arrive only after a subscription, which this client never makes.
constexpr std::uint32_t kEventBit = 0x80000000u;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly `size` bytes before `deadline`; false on an end, an error or the deadline. `any` becomes true once
// any byte came.
bool readAll(int fd, char* out, std::size_t size, Clock::time_point deadline, std::string& error, bool& any) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            error = ready == 0 ? "sway did not answer in time" : std::string("poll: ") + std::strerror(errno);
            return false;
        }
        const ssize_t got = ::read(fd, out, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got == 0 ? "sway closed the connection" : std::string("read: ") + std::strerror(errno);
            return false;
        }
        any = true;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a compositor that went away is an error text here, not a SIGPIPE.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0) {
            error = std::string("write: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

SwayIpc::SwayIpc(std::string socketPath) : socketPath_(std::move(socketPath)) {
    if (socketPath_.empty())
        if (const char* env = std::getenv("SWAYSOCK"))
            socketPath_ = env;
}

SwayIpc::~SwayIpc() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string SwayIpc::frame(std::uint32_t type, const std::string& payload) {
    std::string bytes(kMagic, sizeof(kMagic));
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes.append(reinterpret_cast<const char*>(&type), sizeof(type));
    return bytes + payload;
}

std::optional<std::string> SwayIpc::connect() {
    if (fd_ >= 0)
        return std::nullopt;
    if (socketPath_.empty())
        return "no sway socket (SWAYSOCK is not set)";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof(address.sun_path))
        return "the sway socket's path is too long: " + socketPath_;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::string error = "cannot connect to sway at " + socketPath_ + ": " + std::strerror(errno);
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return std::nullopt;
}

std::variant<nlohmann::json, std::string> SwayIpc::request(std::uint32_t type, const std::string& payload,
                                                           double timeoutSeconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    // A kept connection that sway closed meanwhile (it restarted, or dropped an idle client) fails before any byte
    // of a reply comes: that request was never read, so it goes once more on a new connection.
    const bool reused = fd_ >= 0;
    auto reply = exchange(type, payload, deadline);
    if (reused && !reply.answered)
        reply = exchange(type, payload, deadline);
    return std::move(reply.result);
}

SwayIpc::Exchange SwayIpc::exchange(std::uint32_t type, const std::string& payload, Clock::time_point deadline) {
    if (auto error = connect())
        return {*error, false};
    std::string error;
    bool answered = false;
    // A failed exchange leaves the stream at an unknown place: the next request starts on a new connection.
    auto fail = [&]() -> Exchange {
        ::close(fd_);
        fd_ = -1;
        return {error, answered};
    };
    if (!writeAll(fd_, frame(type, payload), error))
        return fail();
    for (;;) {
        char header[kHeader];
        if (!readAll(fd_, header, kHeader, deadline, error, answered))
            return fail();
        if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
            error = "the sway socket answered without the i3-ipc framing";
            return fail();
        }
        std::uint32_t length = 0, replyType = 0;
        std::memcpy(&length, header + sizeof(kMagic), sizeof(length));
        std::memcpy(&replyType, header + sizeof(kMagic) + sizeof(length), sizeof(replyType));
        if (length > kLargestReply) {
            error = "sway's reply is " + std::to_string(length) + " bytes long, beyond what this program reads";
            return fail();
        }
        std::string body(length, '\0');
        if (!readAll(fd_, body.data(), length, deadline, error, answered))
            return fail();
        if (replyType & kEventBit)
            continue;
        if (replyType != type) {
            error = "sway answered request " + std::to_string(type) + " with type " + std::to_string(replyType);
            return fail();
        }
        auto json = nlohmann::json::parse(body, nullptr, false);
        if (json.is_discarded())
            return {std::string("sway's reply is not JSON"), true};
        return {std::move(json), true};
    }
}

std::optional<std::string> SwayIpc::command(const std::string& commands) {
    auto reply = request(runCommand, commands);
    if (auto* error = std::get_if<std::string>(&reply))
        return *error;
    // One object per command: {"success": true} or {"success": false, "error": "..."}.
    const auto& results = std::get<nlohmann::json>(reply);
    if (!results.is_array())
        return "sway's answer to a command is not a list";
    for (const auto& result : results)
        if (!result.is_object() || !result.value("success", false))
            return result.is_object() && result.contains("error") && result["error"].is_string()
                       ? result["error"].get<std::string>()
                       : "sway refused the command: " + commands;
    return std::nullopt;
}

} // namespace pelmix
