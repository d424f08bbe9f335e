// A small client of sway's IPC socket ($SWAYSOCK). Each message, both ways, is the six bytes "i3-ipc", the payload's
// length and the message type (two 32-bit integers in the machine's byte order), then the payload: a command text
// or nothing going out, JSON coming back. `swaymsg -t get_tree` sends the same requests.
//
// Every request has a deadline that covers all of it: connecting, sending and reading the reply. The calls wait
// for sway on the calling thread, so the program's windows ask on a thread of their own (SwayWorker).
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
    enum Type : std::uint32_t {
        runCommand = 0,
        getWorkspaces = 1,
        getOutputs = 3,
        getTree = 4,
        getBarConfig = 6,
        getVersion = 7
    };

    // How long a request may take when the caller names no deadline.
    static constexpr double kRequestSeconds = 2.0;
    // sway 1.7 sends about 750 bytes per window in its tree (900 for an X window): a few thousand windows fit in
    // this; a longer reply is refused before it is read.
    static constexpr std::uint32_t kLargestReply = 4u << 20;
    // JSON arrays and objects nest about two levels per level of sway's tree (a container's "nodes" list and the
    // container), and real trees have a few dozen levels at most.
    static constexpr int kDeepestReply = 128;

    using Clock = std::chrono::steady_clock;
    using Reply = std::variant<nlohmann::json, std::string>;

    // `socketPath` empty: $SWAYSOCK. Connects on first use, and again after the connection broke. `cancelFd`, when
    // given, ends any wait at once when it becomes readable (the owner's way to stop a request under way).
    explicit SwayIpc(std::string socketPath = {}, double requestSeconds = kRequestSeconds, int cancelFd = -1);
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;
    ~SwayIpc();

    // Sends one request and waits for its reply until `deadline` (else the request's own bound): the parsed JSON
    // payload, or why there is none (no socket, sway not accepting or not answering in time, a broken connection,
    // a reply that is not sway's framing, not JSON, longer or deeper than the limits above).
    Reply request(std::uint32_t type, const std::string& payload = {});
    Reply request(std::uint32_t type, const std::string& payload, Clock::time_point deadline);
    // A RUN_COMMAND: none when every command succeeded, else sway's error text (or why it could not be asked, or
    // why the answer is not one).
    std::optional<std::string> command(const std::string& commands);
    std::optional<std::string> command(const std::string& commands, Clock::time_point deadline);

    double requestSeconds() const { return requestSeconds_; }

    // The bytes of one message.
    static std::string frame(std::uint32_t type, const std::string& payload);
    // Whether `text` nests JSON arrays and objects deeper than `levels` (strings are passed over), read without
    // parsing it.
    static bool nestsDeeperThan(const std::string& text, int levels);

private:
    struct Exchange {
        Reply result;
        bool answered = false; // some byte of a reply came
    };
    std::optional<std::string> connect(Clock::time_point deadline);
    Exchange exchange(std::uint32_t type, const std::string& payload, Clock::time_point deadline);
    std::string timeout(const char* what) const;

    std::string socketPath_;
    double requestSeconds_;
    int cancelFd_;
    int fd_ = -1;
};

} // namespace pelmix
