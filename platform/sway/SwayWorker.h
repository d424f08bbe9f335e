// Requests to sway on a thread of their own, one at a time in the order they were posted, so that nothing waits for
// sway on the thread that asks. Each job gets the worker's connection and the deadline its requests must meet: the
// request bound counted from when the job was posted, so a job that waited behind a slow one has that much less.
#pragma once

#include "platform/sway/SwayIpc.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace pelmix {

class SwayWorker {
public:
    using Job = std::function<void(SwayIpc& ipc, SwayIpc::Clock::time_point deadline)>;
    // Jobs waiting at most; sway that does not answer holds each one for its bound.
    static constexpr std::size_t kMostWaiting = 16;

    // `socketPath` empty: $SWAYSOCK.
    explicit SwayWorker(std::string socketPath = {}, double requestSeconds = SwayIpc::kRequestSeconds);
    // Ends the request under way at once, drops the jobs still waiting, and stops the thread.
    ~SwayWorker();
    SwayWorker(const SwayWorker&) = delete;
    SwayWorker& operator=(const SwayWorker&) = delete;

    // Queues `job`; false (and the job dropped) when kMostWaiting jobs are waiting already.
    bool post(Job job);

private:
    void run();

    const double requestSeconds_;
    const int cancelFd_; // an eventfd: readable once the worker is being destroyed
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<SwayIpc::Clock::time_point, Job>> jobs_;
    bool stopping_ = false;
    SwayIpc ipc_;
    std::thread thread_;
};

} // namespace pelmix
