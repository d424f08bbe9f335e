// Runs file writes one at a time, in the order they were asked for, on the background pool. A write asked for later
// therefore always lands after an earlier one, so a newer snapshot is never overwritten by an older one.
#pragma once

#include "platform/scheduler/Scheduler.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pelmix {

class SerialWriter {
public:
    using Task = std::function<void()>;

    explicit SerialWriter(Background& background);
    // Runs what is still queued before returning.
    ~SerialWriter();
    SerialWriter(const SerialWriter&) = delete;
    SerialWriter& operator=(const SerialWriter&) = delete;

    // Queues a write for the background.
    void enqueue(Task task);
    // Runs everything queued, then `task`, on the calling thread; waits for a write that is running.
    void runNow(Task task);

private:
    struct State {
        std::mutex writing; // held while a write runs
        std::mutex queueLock;
        std::deque<Task> queue;
        bool draining = false; // a drain task is queued or running on the background
    };
    static void drainQueued(State& state);

    Background& background_;
    std::shared_ptr<State> state_;
};

} // namespace pelmix
