/*
 * Runs posted jobs on one thread, with mutex_ guarding the queue and the stop flag. post() stamps
 * a job with its deadline and wakes run(), which takes the front job and calls it with the lock
 * released, so posting goes on during a slow request. The destructor sets the flag, signals the
 * eventfd that ipc_ was given and joins before closing it.
 */
#include "platform/sway/SwayWorker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace pelmix {

// thread_ is the last member, so what run() uses is built before the thread starts.
SwayWorker::SwayWorker(std::string socketPath, double requestSeconds)
    : requestSeconds_(requestSeconds), cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      ipc_(std::move(socketPath), requestSeconds, cancelFd_), thread_([this] { run(); }) {}

SwayWorker::~SwayWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    const std::uint64_t one = 1;
    if (cancelFd_ >= 0) [[maybe_unused]]
        const auto written = ::write(cancelFd_, &one, sizeof(one));
    thread_.join();
    if (cancelFd_ >= 0)
        ::close(cancelFd_);
}

bool SwayWorker::post(Job job) {
    const auto deadline = SwayIpc::Clock::now() + std::chrono::duration_cast<SwayIpc::Clock::duration>(
                                                      std::chrono::duration<double>(requestSeconds_));
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || jobs_.size() >= kMostWaiting)
            return false;
        jobs_.emplace_back(deadline, std::move(job));
    }
    wake_.notify_one();
    return true;
}

void SwayWorker::run() {
    for (;;) {
        std::pair<SwayIpc::Clock::time_point, Job> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            next = std::move(jobs_.front());
            jobs_.pop_front();
        }
        next.second(ipc_, next.first);
    }
}

} // namespace pelmix
