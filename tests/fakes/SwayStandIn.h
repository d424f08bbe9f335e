// A stand-in for sway's IPC socket that can be as hostile as a peer can: it never accepts a connection, or accepts
// and reads requests and never answers, or answers each request with the bytes a function gives (nothing: that
// request gets no answer). Its own thread serves the connections until it is destroyed.
#pragma once

#include "fakes/SilentSocket.h"
#include "platform/sway/SwayIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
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

    SwayStandIn(const std::string& path, Mode mode, Answer answer = {})
        : socket_(path, mode == Mode::neverAccepts), mode_(mode), answer_(std::move(answer)) {
        if (mode == Mode::neverAccepts)
            return;
        ::pipe2(stop_, O_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~SwayStandIn() {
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
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {socket_.listener(), POLLIN, 0}};
            for (int fd : clients)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents)
                clients.push_back(::accept4(socket_.listener(), nullptr, nullptr, SOCK_CLOEXEC));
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

    SilentSocket socket_;
    Mode mode_;
    Answer answer_;
    int stop_[2] = {-1, -1};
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
