// Main-thread timers, delayed calls and posted work, and a pool for background work. Every timer of the
// application goes through a Scheduler so tests can step time instead of sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelmix {

class Scheduler {
public:
    using Task = std::function<void()>;
    using TimerID = std::uint64_t; // 0 never names a timer

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    virtual ~Scheduler() = default;

    // Runs `task` once on the main thread `seconds` from now.
    virtual TimerID after(double seconds, Task task) = 0;
    // Runs `task` on the main thread every `seconds`, the first time `seconds` from now, until cancelled.
    virtual TimerID every(double seconds, Task task) = 0;
    // Stops a pending or repeating timer; unknown and finished ids are ignored. Safe from inside a task.
    virtual void cancel(TimerID id) = 0;
    // Runs `task` on the main thread soon, in posting order. The one call that is safe from any thread.
    virtual void post(Task task) = 0;
};

// Runs work off the main thread. A task hands its result back with Scheduler::post.
class Background {
public:
    using Task = std::function<void()>;

    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    virtual ~Background() = default;

    virtual void run(Task task) = 0;
};

// Qt's event loop (QTimer, queued invocations); needs a QCoreApplication. Timers and posted work still pending when
// the scheduler is destroyed never run.
std::unique_ptr<Scheduler> makeMainScheduler();
// A thread pool; the destructor waits for tasks already running. No exception leaves a task: one that escapes is
// handed to `escaped` (its text, on the pool's thread) and the thread goes on with the next task.
std::unique_ptr<Background> makeBackground(std::function<void(const std::string&)> escaped = nullptr);

} // namespace pelmix
