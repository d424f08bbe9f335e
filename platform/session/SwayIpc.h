// A small client of sway's IPC socket ($SWAYSOCK). Each message, both ways, is the six bytes "i3-ipc", the payload's
// length and the message type (two 32-bit integers in the machine's byte order), then the payload: a command text
// or nothing going out, JSON coming back. `swaymsg -t get_tree` sends the same requests.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pelmix {

class SwayIpc {
public:
    // The request types this program sends (sway's numbering, shared with i3).
    enum Type : std::uint32_t { runCommand = 0, getWorkspaces = 1, getOutputs = 3, getTree = 4, getVersion = 7 };

    // `socketPath` empty: $SWAYSOCK. Connects on first use, and again after the connection broke.
    explicit SwayIpc(std::string socketPath = {});
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;
    ~SwayIpc();

    // Sends one request and waits (at most `timeoutSeconds`) for its reply: the parsed JSON payload, or why there
    // is none (no socket, a broken connection, a reply that is not sway's framing or not JSON).
    std::variant<nlohmann::json, std::string> request(std::uint32_t type, const std::string& payload = {},
                                                      double timeoutSeconds = 2.0);
    // A RUN_COMMAND: none when every command succeeded, else sway's error text (or why it could not be asked).
    std::optional<std::string> command(const std::string& commands);

    // The bytes of one message.
    static std::string frame(std::uint32_t type, const std::string& payload);

    using Clock = std::chrono::steady_clock;

private:
    struct Exchange {
        std::variant<nlohmann::json, std::string> result;
        bool answered = false; // some byte of a reply came
    };
    std::optional<std::string> connect();
    Exchange exchange(std::uint32_t type, const std::string& payload, Clock::time_point deadline);

    std::string socketPath_;
    int fd_ = -1;
};

} // namespace pelmix
