// A stand-in for sway's IPC socket that can be as hostile as a peer can: it never accepts a connection, or accepts
// and reads requests and never answers, or answers each request with the bytes a function gives (nothing: that
// request gets no answer). Its own thread serves the connections until it is destroyed.
#pragma once

#include "platform/session/SwayIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pelmix::test {

// One request from a client of sway's socket: its type and payload; none once the client is gone.
inline std::optional<std::pair<std::uint32_t, std::string>> readSwayRequest(int fd) {
    char header[14];
    if (::recv(fd, header, sizeof(header), MSG_WAITALL) != sizeof(header))
        return std::nullopt;
    std::uint32_t length = 0, type = 0;
    std::memcpy(&length, header + 6, 4);
    std::memcpy(&type, header + 10, 4);
    std::string payload(length, '\0');
    if (length > 0 && ::recv(fd, payload.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length))
        return std::nullopt;
    return std::pair{type, std::move(payload)};
}

class SwayStandIn {
public:
    enum class Mode { neverAccepts, neverAnswers, answers };
    using Answer = std::function<std::string(std::uint32_t type, const std::string& payload)>;

    SwayStandIn(const std::string& path, Mode mode, Answer answer = {}) : mode_(mode), answer_(std::move(answer)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        if (mode == Mode::neverAccepts) {
            // No one accepts: connections of its own fill the queue the kernel keeps for the listener.
            ::listen(listener_, 0);
            for (int i = 0; i < 8; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                const bool queued = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
                fillers_.push_back(fd);
                if (!queued)
                    break;
            }
            return;
        }
        ::listen(listener_, 8);
        ::pipe2(stop_, O_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~SwayStandIn() {
        // The listener goes first: a client waiting to be accepted is refused then.
        ::close(listener_);
        for (int fd : fillers_)
            ::close(fd);
        if (thread_.joinable()) {
            ::write(stop_[1], "x", 1);
            thread_.join();
            ::close(stop_[0]);
            ::close(stop_[1]);
        }
    }
    SwayStandIn(const SwayStandIn&) = delete;
    SwayStandIn& operator=(const SwayStandIn&) = delete;

    int requests() const { return requests_; }

private:
    void serve() {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int fd : clients)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents)
                clients.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                const int fd = fds[i].fd;
                const auto request = readSwayRequest(fd);
                if (!request) {
                    ::close(fd);
                    std::erase(clients, fd);
                    continue;
                }
                ++requests_;
                if (mode_ != Mode::answers)
                    continue;
                const std::string bytes = answer_(request->first, request->second);
                for (std::size_t done = 0; done < bytes.size();) {
                    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                    if (sent <= 0)
                        break;
                    done += static_cast<std::size_t>(sent);
                }
            }
        }
        for (int fd : clients)
            ::close(fd);
    }

    Mode mode_;
    Answer answer_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::vector<int> fillers_;
    std::thread thread_;
    std::atomic<int> requests_{0};
};

// A tree `levels` containers deep with one window (app id "deep") at the bottom, as sway would report it.
inline std::string deepSwayTree(int levels) {
    std::string tree;
    for (int i = 1; i <= levels; ++i)
        tree += R"({"id":)" + std::to_string(i) + R"(,"type":"con","nodes":[)";
    tree += R"({"id":999999,"pid":7,"app_id":"deep","nodes":[]})";
    for (int i = 0; i < levels; ++i)
        tree += "]}";
    return tree;
}

} // namespace pelmix::test
