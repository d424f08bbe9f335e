/*
 * Keeps at most one retry scheduled and lengthens the wait with each one it schedules, until a
 * landed save resets it.
 */
#include "app/RetryTimer.h"

#include <algorithm>

namespace pelmix {

RetryTimer::RetryTimer(Scheduler& scheduler, std::function<void()> retry)
    : scheduler_(scheduler), retry_(std::move(retry)) {}

RetryTimer::~RetryTimer() {
    scheduler_.cancel(timer_);
}

void RetryTimer::failed() {
    if (timer_)
        return;
    timer_ = scheduler_.after(wait_, [this] {
        // Cleared before the retry, so a failure reported during it can schedule the next one.
        timer_ = 0;
        retry_();
    });
    wait_ = std::min(wait_ * 2, longestWait);
}

void RetryTimer::landed() {
    scheduler_.cancel(timer_);
    timer_ = 0;
    wait_ = firstWait;
}

} // namespace pelmix
