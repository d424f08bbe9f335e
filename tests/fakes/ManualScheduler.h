// A scheduler whose time moves only when a test moves it, and a background that runs tasks when told.
#pragma once

#include "engine/sensor/Clock.h"
#include "platform/scheduler/Scheduler.h"

#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace pelmix::test {

class ManualScheduler final : public Scheduler, public Clock {
public:
    explicit ManualScheduler(double start = 1000.0) : now_(start) {}

    TimerID after(double seconds, Task task) override { return add(seconds, std::move(task), 0); }
    TimerID every(double seconds, Task task) override { return add(seconds, std::move(task), seconds); }
    void cancel(TimerID id) override { timers_.erase(id); }
    void post(Task task) override {
        std::lock_guard lock(postLock_);
        posted_.push_back(std::move(task));
    }

    double now() const override { return now_; }

    // Runs posted work, then every timer that falls due within `seconds`, in time order (ties in creation order),
    // with posted work drained after each.
    void advance(double seconds) {
        const double end = now_ + seconds;
        runPosted();
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
                    next = it;
            if (next == timers_.end())
                break;
            now_ = std::max(now_, next->second.due);
            Task task = next->second.task;
            if (next->second.interval > 0)
                next->second.due += next->second.interval;
            else
                timers_.erase(next);
            task();
            runPosted();
        }
        now_ = end;
    }

    // Runs posted work (and work that it posts) until none is left.
    void runPosted() {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(postLock_);
                if (posted_.empty())
                    return;
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }

    std::size_t pendingTimers() const { return timers_.size(); }
    // Seconds until the timer fires; negative when it does not exist.
    double dueIn(TimerID id) const {
        auto it = timers_.find(id);
        return it == timers_.end() ? -1 : it->second.due - now_;
    }

private:
    struct Timer {
        double due;
        double interval; // 0 for a one-shot
        Task task;
    };

    TimerID add(double seconds, Task task, double interval) {
        const TimerID id = ++lastID_;
        timers_.emplace(id, Timer{now_ + std::max(0.0, seconds), interval, std::move(task)});
        return id;
    }

    double now_;
    TimerID lastID_ = 0;
    std::map<TimerID, Timer> timers_;
    std::mutex postLock_;
    std::deque<Task> posted_;
};

// Keeps background tasks until the test runs them, on the test's thread.
class ManualBackground final : public Background {
public:
    void run(Task task) override {
        std::lock_guard lock(lock_);
        tasks_.push_back(std::move(task));
    }
    // Runs every queued task, including those queued while running; returns how many ran.
    int runAll() {
        int count = 0;
        for (;;) {
            Task task;
            {
                std::lock_guard lock(lock_);
                if (tasks_.empty())
                    return count;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++count;
        }
    }
    std::size_t pending() const {
        std::lock_guard lock(lock_);
        return tasks_.size();
    }

private:
    mutable std::mutex lock_;
    std::deque<Task> tasks_;
};

} // namespace pelmix::test
