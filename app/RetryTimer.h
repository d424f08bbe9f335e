// Tries a failed save again on the main thread: 1 s after the first failure, then after twice the previous wait, at
// most a minute, until a try lands.
#pragma once

#include "platform/scheduler/Scheduler.h"

#include <functional>

namespace pelmix {

class RetryTimer {
public:
    static constexpr double firstWait = 1.0; // s
    static constexpr double longestWait = 60.0;

    RetryTimer(Scheduler& scheduler, std::function<void()> retry);
    ~RetryTimer();
    RetryTimer(const RetryTimer&) = delete;
    RetryTimer& operator=(const RetryTimer&) = delete;

    // A save failed: the next try is due after the next wait, unless one is due already.
    void failed();
    // Every save landed: no try is due, and the next failure waits the first wait again.
    void landed();

private:
    Scheduler& scheduler_;
    std::function<void()> retry_;
    Scheduler::TimerID timer_ = 0;
    double wait_ = firstWait;
};

} // namespace pelmix
